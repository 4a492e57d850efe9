// `lmr tabrix rows import` through the real binary: files written by
// Python's csv module, defective files refused before any write, the pauses
// between batches and before a retry as the service sees them, and no
// snapshot left in TMPDIR whatever the outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "tabrix_sandbox.hpp"

namespace lmr::e2e {
namespace {


// Runs the row import command as a child process in a sandbox and checks its exit code, messages,
// request bodies and timing against a fake service. The fixture's handler answers schema requests
// from one fixed table and records the other requests with their arrival times, which the tests
// read once the process has ended. A test that needs a failing or odd reply fills `script` before
// it starts the import; when the script is used up, the handler accepts whatever arrives. The
// import helper also checks on each run that the snapshot directory is empty and standard output
// is silent.
std::string schema_column(const std::string& id, const std::string& name, const std::string& type) {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","title":")" + name + R"(","physicalName":")" + name +
           R"(","type":")" + type + R"(","mutability":"read_write","status":"active","selectOptions":[]})";
}

// The unique constraint on c1 decides the shape of each upsert: "id" goes under "key", "name" and
// "born" under "values".
const std::string kSchema = R"({"table":{"id":"t1","name":"people","title":"People","physicalName":"people","status":"active"},)"
                            R"("columns":[)" + schema_column("c1", "id", "number") + "," + schema_column("c2", "name", "text") + "," +
                            schema_column("c3", "born", "date") +
                            R"(],"uniqueConstraints":[{"id":"u1","columnIds":["c1"],"status":"active"}]})";

using Clock = std::chrono::steady_clock;

class TabrixImport : public ::testing::Test {
protected:
    TabrixImport() {
        prepare_tabrix_sandbox(sandbox, svc);
        sandbox.env()["TMPDIR"] = tmp.string();
        std::filesystem::create_directories(tmp);
        svc.on("POST", "/api/v3/tabrixCli", [this](const RecordedRequest& req) {
            // Schema reads return before anything is recorded, so batches[0] is the first write
            // although a schema request came before it.
            if (req.body.find(R"("type":"getTableSchema")") != std::string::npos) return Reply::json(kSchema);
            std::lock_guard lock(mutex);
            batches.push_back(req);
            arrivals.push_back(Clock::now());
            // The request is already in `batches` here, so the n-th write takes script[n - 1].
            // With a one-entry script, the second write falls through to the accepting reply
            // below.
            if (batches.size() <= script.size()) return script[batches.size() - 1];
            // Echoing the operation count keeps the reply consistent, with accepted equal to
            // upserted plus deleted.
            auto ops = nlohmann::json::parse(req.body)["operation"]["operations"].size();
            return Reply::json(R"({"accepted":)" + std::to_string(ops) + R"(,"upserted":)" + std::to_string(ops) + R"(,"deleted":0})");
        });
    }

    // The CSV goes to the fixed name used in the arguments, and `extra` is appended after it. Both
    // checks are non-fatal, so the caller still gets the result to examine.
    RunResult import(const std::string& csv, std::vector<std::string> extra = {}) {
        sandbox.write_file(sandbox.work() / "rows.csv", csv);
        std::vector<std::string> args{"tabrix", "rows", "import", "t1", "rows.csv"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto result = sandbox.run(args);
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "a snapshot was left in TMPDIR";
        EXPECT_EQ(result.out, "");
        return result;
    }

    // Counts schema reads as well as writes, unlike batches.size().
    std::size_t requests() const { return svc.requests_to("/api/v3/tabrixCli").size(); }
    // at() throws if fewer batches arrived than the test expects, instead of reading past the end.
    nlohmann::json operations(std::size_t batch) const { return nlohmann::json::parse(batches.at(batch).body)["operation"]["operations"]; }

    // Ids run from 1 to n, so an id in a request tells which data row it came from.
    static std::string rows(std::size_t n) {
        std::string csv = "id,name,born\n";
        for (std::size_t i = 1; i <= n; ++i) csv += std::to_string(i) + ",n" + std::to_string(i) + ",2020-01-01\n";
        return csv;
    }

    FakeService svc;
    Sandbox sandbox;
    // Built from `sandbox`, so it must stay declared after it: members are initialised in
    // declaration order.
    std::filesystem::path tmp = sandbox.root() / "tmp";
    std::mutex mutex;
    // Positions count from the start of `batches`, so clearing that vector starts the script
    // again.
    std::vector<Reply> script;
    std::vector<RecordedRequest> batches;
    std::vector<Clock::time_point> arrivals;
};

TEST_F(TabrixImport, ReadsWhatPythonsCsvModuleWrites) {
    // A BOM, CR-only records, and quoted commas, quotes and line breaks.
    sandbox.write_file(sandbox.work() / "write.py",
                       "import csv\n"
                       "with open('rows.csv', 'w', newline='', encoding='utf-8-sig') as f:\n"
                       "    w = csv.writer(f, lineterminator='\\r')\n"
                       "    w.writerow(['ID', 'Name', 'born'])\n"
                       "    w.writerow(['1', 'Doe, \"Jo\"\\nline', '2024-02-29'])\n"
                       "    w.writerow(['2', '', ''])\n");
    platform::ProcessSpec spec;
    spec.argv = {"python3", "write.py"};
    spec.cwd = sandbox.work().string();
    auto wrote = platform::run_process(spec);
    // Fatal, because the rest of the test reads the file this process writes.
    ASSERT_TRUE(wrote && wrote->exit_code == 0);
    auto csv = sandbox.read_file(sandbox.work() / "rows.csv");
    // This and the next check prove that the file has the features under test. Without them the
    // import could succeed on a plainer file and show nothing.
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    ASSERT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1) << "the one line feed is inside a quoted field";

    auto r = import(csv, {"--input-format", "csv"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "✔ Imported 2 row(s) into TABRIX\n");
    ASSERT_EQ(batches.size(), 1u);
    // The headers ID and Name match columns in lower case, and the keys become JSON numbers. An
    // empty cell depends on the column type: null for the date, an empty string for the text.
    EXPECT_EQ(batches[0].body,
              R"({"operation":{"type":"applyRows","tableId":"t1","operations":[)"
              R"({"type":"upsert","key":{"id":1},"values":{"born":"2024-02-29","name":"Doe, \"Jo\"\nline"}},)"
              R"({"type":"upsert","key":{"id":2},"values":{"born":null,"name":""}}]}})");
    EXPECT_EQ(batches[0].header("content-length"), std::to_string(batches[0].body.size()));
}

TEST_F(TabrixImport, DefectiveFilesFailBeforeAnyWrite) {
    // Cut off after the colon, so it cannot be parsed as JSON.
    sandbox.write_file(sandbox.work() / "map.json", R"({"id":)");
    struct Case {
        std::string name;
        std::string csv;
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    // Row numbers in the messages count the header as row 1, so the first data row is row 2 and
    // the duplicate key is found in row 3. The keys 1 and 1.0 differ as text but are the same
    // number, and 1e400 is beyond the range of a double. Exit code 1 goes with content that cannot
    // be parsed or converted, 5 with readable input that the import refuses, and 2 with an option
    // that lacks its companion.
    const std::vector<Case> cases = {
        {"ragged row", "id,name,born\n1,a\n", {}, 1, "error: Failed to parse CSV row 2\n"},
        {"invalid UTF-8", "id,name,born\n1,caf\xe9,\n", {}, 1, "error: Failed to parse CSV row 2\n"},
        {"February 30", "id,name,born\n1,a,2024-02-30\n", {}, 1, "error: CSV row 2, column \"born\": invalid date: no possible date and time matching input\n"},
        {"out-of-range number", "id,name,born\n1e400,a,\n", {}, 1, "error: CSV row 2, column \"id\": expected a JSON number\n"},
        {"keys equal as numbers", "id,name,born\n1,a,\n1.0,b,\n", {}, 5, "error: CSV row 3 duplicates an earlier unique key.\n"},
        {"headers equal when normalised", "id,Name!,NAME,born\n1,a,b,\n", {}, 5,
         "error: More than one CSV header matches destination column \"name\".\n"},
        {"unmapped header", "id,name,born,extra\n1,a,,x\n", {}, 5,
         "error: Unmapped CSV headers: extra.\n  hint: Add destination mappings or pass --ignore-unmapped.\n"},
        {"unknown destination", "id,name,born\n1,a,\n", {"--map", "nope=id"}, 5,
         "error: Mapping refers to unknown destination column \"nope\".\n"},
        {"missing header", "id,name,born\n1,a,\n", {"--map", "born=Birthday"}, 5,
         "error: Mapping refers to missing CSV header \"Birthday\".\n"},
        {"format without mapping", "id,name,born\n1,a,\n", {"--date-format", "born=%d/%m/%Y"}, 2,
         "error: --date-format destination \"born\" also needs --map or a mapping-file entry.\n"},
        {"bad mapping file", "id,name,born\n1,a,\n", {"--mapping", "map.json"}, 1, "error: Failed to parse mapping file map.json\n"},
        {"no data rows", "id,name,born\n", {}, 5, "error: CSV contains no data rows.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = requests();
        auto r = import(c.csv, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        // Only the start is compared, so a case may leave out details that follow its message.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        EXPECT_LE(requests() - before, 1u) << "only the schema may be read";
    }
    // Checked once for all the cases, and it also makes batch 0 below the first write of the test.
    EXPECT_TRUE(batches.empty());

    // A format and a mapping make the same day from another spelling;
    // --ignore-unmapped drops the extra header.
    auto r = import("id,name,Birthday,extra\n1,a,30/01/2024,x\n", {"--map", "born=Birthday", "--date-format", "born=%d/%m/%Y", "--ignore-unmapped"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // dump() sorts object members, so "key" comes before "type" here, while the raw body sent has
    // "type" first.
    EXPECT_EQ(operations(0).dump(), R"([{"key":{"id":1},"type":"upsert","values":{"born":"2024-01-30","name":"a"}}])");
}

// Standard input (a real pipe) serves the CSV or the mapping file; named as
// both, the import is refused before the schema is read.
TEST_F(TabrixImport, StandardInputFeedsTheCsvOrTheMappingNotBoth) {
    RunOptions piped;
    piped.stdin_data = rows(2);
    // Calls the sandbox directly because import() names rows.csv in its arguments; its TMPDIR
    // check therefore does not run here.
    auto from_pipe = sandbox.run({"tabrix", "rows", "import", "t1", "/dev/stdin", "--input-format", "csv"}, piped);
    EXPECT_EQ(from_pipe.exit_code, 0) << from_pipe.err;
    EXPECT_EQ(from_pipe.err, "✔ Imported 2 row(s) into TABRIX\n");
    const std::size_t before = requests();

    // Two different paths for the same descriptor, so comparing the names as text would not find
    // the clash.
    auto both = sandbox.run({"tabrix", "rows", "import", "t1", "/dev/stdin", "--mapping", "/dev/fd/0", "--input-format", "csv"}, piped);
    EXPECT_EQ(both.exit_code, 2);
    EXPECT_EQ(both.err,
              "error: CSV file /dev/stdin and --mapping /dev/fd/0 both read standard input.\n"
              "  hint: Only one of them can read it; let the other name a file.\n");
    EXPECT_EQ(requests(), before);
}

TEST_F(TabrixImport, DryRunReadsOnlyTheSchema) {
    auto r = import(rows(3), {"--dry-run"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "✔ Validated 3 CSV row(s) for import\n");
    EXPECT_EQ(requests(), 1u);
}

TEST_F(TabrixImport, BatchesArePacedAndAnInconsistentReplyStopsTheRest) {
    // Three batches; the second reply does not add up, so the third is never
    // sent, the first stays written, and nothing claims an import.
    script = {Reply::json(R"({"accepted":1000,"upserted":1000,"deleted":0})"), Reply::json(R"({"accepted":1000,"upserted":1000,"deleted":1})")};
    // At 1000 rows a batch, 2001 rows need batches of 1000, 1000 and 1. The second scripted reply
    // accepts 1000 but reports 1000 upserted plus 1 deleted, which makes 1001.
    auto r = import(rows(2001));
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.err, "error: TABRIX returned an inconsistent import result.\n");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(operations(0).size(), 1000u);
    EXPECT_EQ(operations(1).size(), 1000u);
    EXPECT_EQ(operations(1)[0]["key"]["id"], 1001);
    // Only a lower bound is checked, so a slow run that stretches the gap still passes.
    EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::milliseconds(334));
    for (const auto& b : batches) EXPECT_EQ(b.header("content-length"), std::to_string(b.body.size()));
}

TEST_F(TabrixImport, RetriesAServerFailureAfterASecondButNotARefusal) {
    script = {Reply::json(R"({"message":"busy"})", 503)};
    // The first attempt gets the scripted 503 and the second the default accepting reply, so
    // success here depends on the retry.
    auto retried = import(rows(2));
    EXPECT_EQ(retried.exit_code, 0) << retried.err;
    EXPECT_EQ(retried.err, "✔ Imported 2 row(s) into TABRIX\n");
    ASSERT_EQ(batches.size(), 2u);
    // The retry must repeat the same bytes, with no row lost or added.
    EXPECT_EQ(batches[1].body, batches[0].body);
    EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::milliseconds(1000));

    // Restarts the script at its first entry. `arrivals` keeps its old entries, but nothing below
    // reads it.
    batches.clear();
    script = {Reply::json(R"({"message":"bad rows"})", 400)};
    auto refused = import(rows(2));
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_EQ(refused.err.substr(0, 36), "error: Failed to import TABRIX rows:") << refused.err;
    // A second attempt would have met the accepting reply and ended in success, so one request and
    // exit code 5 together show that a 400 is final.
    EXPECT_EQ(batches.size(), 1u);
}

}  // namespace
}  // namespace lmr::e2e

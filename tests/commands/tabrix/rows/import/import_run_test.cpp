/*
 * Drives the row import against an in-process HTTP service and checks the request bodies, the
 * pauses between requests and the messages the user sees. The fixture answers the schema request,
 * records other requests as batches, and replies to them from a script, then by echoing the row
 * count. Most tests go through run(), which writes the CSV and checks that no snapshot stays
 * behind; two call apply_rows_with_retry directly to reach failures that carry no HTTP reply. A
 * test that imports several times must clear the recorded state in between, since batches also
 * marks the position in the script.
 */
#include "commands/tabrix/rows/import/import_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "api/service_fixture.hpp"
#include "commands/tabrix/rows/import/python.hpp"
#include "records/record.hpp"
#include "records/tabrix.hpp"
#include "support/dropping_http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tabrix_schema.hpp"

namespace lmr::commands::tabrix::import {
namespace {

using e2e::RecordedRequest;
using e2e::Reply;

constexpr std::string_view kEnvelope = R"({"operation":{"type":"applyRows","tableId":"t1","operations":[]}})";

// One operation of the table below, as it must go over the wire.
std::string op_text(std::uint64_t id, std::string_view name) {
    // The name goes in without JSON escaping, so a caller whose text holds quotes or line breaks
    // must pass it already escaped.
    return R"({"type":"upsert","key":{"id":)" + std::to_string(id) + R"(},"values":{"name":")" + std::string(name) + R"("}})";
}

std::string body_of(const std::vector<std::string>& ops) {
    // Dropping the last three characters, "]}}", leaves the envelope open just after the "[" of
    // operations; the return below puts them back after the joined operations.
    std::string body(kEnvelope.substr(0, kEnvelope.size() - 3));
    for (std::size_t i = 0; i < ops.size(); ++i) body += (i ? "," : "") + ops[i];
    return body + "]}}";
}

class RowImport : public api::ServiceTest {
protected:
    // dir must stay declared before tmp, because members are initialised in declaration order and
    // tmp is created inside dir.
    testing::TempDir dir;
    std::filesystem::path tmp = dir.mkdir("tmp");
    api::ApiClient api = client();
    std::vector<std::chrono::milliseconds> pauses;
    std::vector<Reply> script;  // replies to applyRows in turn; then the counts echoed
    std::vector<RecordedRequest> batches;
    std::vector<bool> snapshot_visible;  // whether TMPDIR held anything while a batch was sent
    // The table id has to match the "t1" spelled out in kEnvelope, or every comparison of whole
    // bodies fails.
    ImportRowsOptions options = [] {
        ImportRowsOptions o;
        o.table_id = "t1";
        return o;
    }();

    void SetUp() override {
        env.set("TMPDIR", tmp.string());
        std::string schema_json = records::write_compact(records::keyed_name_table()).value();
        // schema_json is captured by value because the handler runs after SetUp has returned and
        // its locals are gone.
        svc.on("POST", "/api/v3/tabrixCli", [this, schema_json](const RecordedRequest& req) {
            // Schema requests return here, before anything is recorded, so batches counts
            // applyRows attempts only.
            if (req.body.find(R"("type":"getTableSchema")") != std::string::npos) return Reply::json(schema_json);
            batches.push_back(req);
            snapshot_visible.push_back(!std::filesystem::is_empty(tmp));
            // The request was just pushed, so the first one sees size 1 and gets script[0].
            // Retries use up script entries like first attempts do, and clearing batches starts
            // the script over.
            if (batches.size() <= script.size()) return script[batches.size() - 1];
            auto ops = nlohmann::json::parse(req.body)["operation"]["operations"].size();
            return Reply::json(R"({"accepted":)" + std::to_string(ops) + R"(,"upserted":)" + std::to_string(ops) + R"(,"deleted":0})");
        });
    }

    // The csv text is used only while options.file is empty. The first call leaves the path set,
    // so a test that wants new content must clear options.file first; one that names its own file
    // passes "".
    Result<void> run(std::string csv) {
        if (options.file.empty()) options.file = dir.write("rows.csv", csv).string();
        // The pause callback records the duration and returns at once, so tests can check the
        // waits without spending them.
        ImportServices services{api, console, [this](std::chrono::milliseconds d) { pauses.push_back(d); }};
        auto result = run_row_import(services, options);
        // Checked after failed imports as well as successful ones: whatever was put in TMPDIR must
        // be gone by the time the import returns.
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "a snapshot was left behind";
        EXPECT_EQ(out.text(), "");
        return result;
    }

    // Data starts at CSV row 2, below the header, so id i sits in row i + 1 when first is 1. For
    // example, rows(2) gives "id,name", "1,n1" and "2,n2".
    static std::string rows(std::size_t n, std::size_t first = 1) {
        std::string csv = "id,name\n";
        for (std::size_t i = first; i < first + n; ++i) csv += std::to_string(i) + ",n" + std::to_string(i) + "\n";
        return csv;
    }

    std::vector<std::size_t> batch_sizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& b : batches) sizes.push_back(nlohmann::json::parse(b.body)["operation"]["operations"].size());
        return sizes;
    }
};

TEST_F(RowImport, SendsBatchesOfAThousandWithPausesBetween) {
    // Only the first batch is scripted; it accepts 1000 rows but upserts 990. The echo covers the
    // other two, so the total reported is 990 + 1000 + 500 = 2490: the sum of upserted, not of
    // rows sent.
    script = {Reply::json(R"({"accepted":1000,"upserted":990,"deleted":0})")};
    ASSERT_TRUE(run(rows(2500)));
    EXPECT_EQ(batch_sizes(), (std::vector<std::size_t>{1000, 1000, 500}));
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>(2, kBatchPause)));
    EXPECT_EQ(err.text(), "✔ Imported 2490 row(s) into TABRIX\n");
    // One schema request and three batches.
    EXPECT_EQ(svc.requests().size(), 4u);
    // Rows go out in file order, each batch's Content-Length its body's size.
    std::vector<std::string> first;
    for (std::uint64_t i = 1; i <= 1000; ++i) first.push_back(op_text(i, "n" + std::to_string(i)));
    EXPECT_EQ(batches[0].body, body_of(first));
    for (const auto& b : batches) EXPECT_EQ(b.header("content-length"), std::to_string(b.body.size()));
    // TMPDIR has to look empty already while batches are being sent, not just at the end.
    EXPECT_EQ(snapshot_visible, std::vector<bool>(3, false));
}

TEST_F(RowImport, SplitsByBodySizeExactlyAtTheBudget) {
    // This is 5 MiB (5,242,880 bytes) less 16,384, and it bounds the whole request body, envelope
    // included.
    const std::size_t budget = 5'226'496;
    // Two rows whose shared body is the whole budget, then one byte more.
    std::size_t fixed = kEnvelope.size() + op_text(1, "").size() + op_text(2, "").size() + 1;
    std::string a(3'000'000, 'a');
    for (std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        batches.clear();
        pauses.clear();
        err.clear();
        options.file.clear();
        std::string b(budget - fixed - a.size() + extra, 'b');
        ASSERT_TRUE(run("id,name\n1," + a + "\n2," + b + "\n"));
        if (extra == 0) {
            ASSERT_EQ(batches.size(), 1u);
            EXPECT_EQ(batches[0].body.size(), budget);
            EXPECT_EQ(batches[0].body, body_of({op_text(1, a), op_text(2, b)}));
            EXPECT_TRUE(pauses.empty());
        } else {
            ASSERT_EQ(batches.size(), 2u);
            EXPECT_EQ(batches[0].body, body_of({op_text(1, a)}));
            EXPECT_EQ(batches[1].body, body_of({op_text(2, b)}));
            EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{kBatchPause}));
        }
        for (const auto& req : batches) EXPECT_EQ(req.header("content-length"), std::to_string(req.body.size()));
        EXPECT_EQ(err.text(), "✔ Imported 2 row(s) into TABRIX\n");
    }
}

TEST_F(RowImport, ARowTooLargeAloneFailsBeforeAnyWrite) {
    std::size_t fixed = kEnvelope.size() + op_text(2, "").size();
    // Envelope and operation take 118 bytes, so this name makes a body of 5,226,497 bytes, one
    // over the budget even with no other row beside it.
    std::string big(5'226'496 - fixed + 1, 'x');
    auto r = run("id,name\n1,small\n2," + big + "\n");
    ASSERT_FALSE(r);
    // The header counts as row 1, so the row with id 2 is row 3. Row 1's data would fit in a
    // batch, yet nothing is sent: sizes are checked for the whole file before the first write.
    EXPECT_EQ(r.error().message(), "CSV row 3 is too large for the 5 MiB TABRIX request limit.");
    EXPECT_EQ(r.error().exit_code(), 5);
    EXPECT_TRUE(batches.empty());
}

TEST_F(RowImport, RetriesTransientFailuresWithGrowingPauses) {
    // The third attempt runs past the script and gets the echo, so it succeeds.
    script = {Reply::text("busy", 503), Reply::text("slow down", 429)};
    ASSERT_TRUE(run(rows(3)));
    EXPECT_EQ(batches.size(), 3u);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(2)}));
    for (const auto& b : batches) EXPECT_EQ(b.body, batches[0].body);
    EXPECT_EQ(err.text(), "✔ Imported 3 row(s) into TABRIX\n");
}

TEST_F(RowImport, GivesUpAfterThreeAttemptsAndNeverRetriesOtherRefusals) {
    // The fourth reply would only be used by a fourth attempt. The message must come from the last
    // reply, 502, not from the earlier 503 or 500.
    script = {Reply::text("a", 503), Reply::text("b", 500), Reply::text("c", 502), Reply::json("{}")};
    auto r = run(rows(3));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Failed to import TABRIX rows: 502 Bad Gateway c");
    EXPECT_EQ(batches.size(), 3u);
    // Three attempts have two pauses between them; none follows the last one.
    EXPECT_EQ(pauses.size(), 2u);
    EXPECT_EQ(err.text(), "");

    for (int status : {400, 404, 401}) {
        SCOPED_TRACE(status);
        batches.clear();
        pauses.clear();
        options.file.clear();
        script = {Reply::text("no", status)};
        auto refused = run(rows(3));
        ASSERT_FALSE(refused);
        EXPECT_EQ(batches.size(), 1u);
        EXPECT_TRUE(pauses.empty());
    }
}

// A batch that fails after others went through keeps its message and exit
// code; its hint says how many rows are in the table already, after any
// hint of its own. Nothing written, nothing said.
TEST_F(RowImport, AFailedBatchAfterOthersSaysHowManyRowsWereWritten) {
    // Two names of 3,000,000 bytes exceed the budget of 5,226,496, so each row is sent in a batch
    // of its own.
    const std::string half(3'000'000, 'h');  // two such rows never share a batch
    const auto ok = Reply::json(R"({"accepted":1000,"upserted":1000,"deleted":0})");
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        std::string csv;
        std::vector<Reply> script;
        std::string message;
        std::optional<std::string> hint;
        int exit_code;
        std::vector<milliseconds> pauses;
    };
    // The pauses show where each import stopped: kBatchPause comes before every batch after the
    // first, and the one and two second waits come before retries. In the second case 2500 rows
    // make three batches; two succeed and the third uses all three attempts, which leaves 2000
    // rows written.
    const Case cases[] = {
        {"a refusal that is not retried", rows(1500), {ok, Reply::text("no", 400)}, "Failed to import TABRIX rows: 400 Bad Request no",
         "1000 rows were written before the failure.", 5, {kBatchPause}},
        {"retried until the attempts run out", rows(2500), {ok, ok, Reply::text("a", 503), Reply::text("b", 503), Reply::text("c", 503)},
         "Failed to import TABRIX rows: 503 Service Unavailable c", "2000 rows were written before the failure.", 5,
         {kBatchPause, kBatchPause, milliseconds(1000), milliseconds(2000)}},
        {"a failure with a hint of its own", rows(1500), {ok, Reply::text("", 401)}, "Failed to import TABRIX rows: unauthorized",
         "run `lmr login` to authenticate\n1000 rows were written before the failure.", 4, {kBatchPause}},
        {"one row written", "id,name\n1," + half + "\n2," + half + "\n", {Reply::json(R"({"accepted":1,"upserted":1,"deleted":0})"), Reply::text("no", 400)},
         "Failed to import TABRIX rows: 400 Bad Request no", "1 row was written before the failure.", 5, {kBatchPause}},
        {"the first batch fails", rows(1500), {Reply::text("no", 400)}, "Failed to import TABRIX rows: 400 Bad Request no", std::nullopt, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        batches.clear();
        pauses.clear();
        options.file.clear();
        script = c.script;
        auto r = run(c.csv);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        // The comparison is between optionals, so the last case requires that there is no hint at
        // all, not an empty one.
        EXPECT_EQ(r.error().hint(), c.hint);
        EXPECT_EQ(r.error().exit_code(), c.exit_code);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(err.text(), "");
    }
}

TEST_F(RowImport, ATransportFailureIsRetried) {
    // The import is expected to find no listener on this loopback port, so the attempts fail
    // without any HTTP status to judge by.
    auto dead = client(false, false, "http://127.0.0.1:9");
    ImportServices services{dead, console, [this](std::chrono::milliseconds d) { pauses.push_back(d); }};
    auto r = apply_rows_with_retry(services, body_of({op_text(1, "x")}), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(2)}));
}

// The service takes a batch on a kept-alive connection and closes it without a
// reply: that is one attempt, however the connection was lost.
TEST_F(RowImport, ABatchWhoseReplyIsLostIsSentOncePerAttempt) {
    using testing::DroppingHttpServer;
    // Only one reply is given, for the first batch; the requests after it get none.
    DroppingHttpServer server({DroppingHttpServer::json_reply(R"({"accepted":1,"upserted":1,"deleted":0})")});
    auto dropping = client(false, false, server.base_url());
    ImportServices services{dropping, console, [this](std::chrono::milliseconds d) { pauses.push_back(d); }};
    ASSERT_EQ(apply_rows_with_retry(services, body_of({op_text(1, "x")}), 1).value(), 1u);
    const std::string lost = body_of({op_text(2, "y")});
    auto r = apply_rows_with_retry(services, lost, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(r.error().message(), "Failed to import TABRIX rows");
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(2)}));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u) << "the first batch, then three attempts at the second";
    // The count of four also rules out a resend hidden inside the HTTP client: if it quietly
    // repeated a request on a lost connection, the server would see more requests than there were
    // attempts.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].body(), lost);
}

TEST_F(RowImport, AnInconsistentReplyEndsTheImportAndEarlierBatchesStay) {
    // 1500 rows leave 500 for the second batch. The first reply accepts one row too few; the
    // second accepts 500 but counts one as deleted, although only upserts were sent.
    for (auto reply : {R"({"accepted":499,"upserted":499,"deleted":0})", R"({"accepted":500,"upserted":499,"deleted":1})"}) {
        SCOPED_TRACE(reply);
        batches.clear();
        err.clear();
        options.file.clear();
        script = {Reply::json(R"({"accepted":1000,"upserted":1000,"deleted":0})"), Reply::json(reply)};
        auto r = run(rows(1500));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "TABRIX returned an inconsistent import result.");
        EXPECT_EQ(r.error().exit_code(), 5);
        // Unlike a batch that is refused, this failure does not say how many rows were written
        // before it.
        EXPECT_FALSE(r.error().hint());
        EXPECT_EQ(batches.size(), 2u);  // never retried
        EXPECT_EQ(err.text(), "");
    }
}

TEST_F(RowImport, DryRunSendsOnlyTheSchemaRequest) {
    options.dry_run = true;
    ASSERT_TRUE(run(rows(1200)));
    EXPECT_EQ(svc.requests().size(), 1u);
    EXPECT_EQ(svc.requests()[0].body, R"({"operation":{"type":"getTableSchema","tableId":"t1"}})");
    EXPECT_EQ(err.text(), "✔ Validated 1200 CSV row(s) for import\n");
}

TEST_F(RowImport, ADefectiveFileFailsBeforeAnyRowIsWritten) {
    struct Case {
        std::string csv;
        std::string message;
        int exit_code;
    };
    // Ids 1 to 1500 fill rows 2 to 1501, so a line appended here is row 1502. That is past the
    // first thousand rows, so an import that sent batches while still reading would have written
    // one before meeting the defect.
    std::string valid = rows(1500);
    // Keys are compared as numbers, so 1.0 repeats the 1 in row 2. 1e400 is beyond the range of a
    // double, and \xC3 followed by "(" is not valid UTF-8. Blank lines after the header are not
    // data rows.
    const Case cases[] = {
        {valid + "1501,x,extra\n", "Failed to parse CSV row 1502", 1},
        {valid + "1501,\xC3(\n", "Failed to parse CSV row 1502", 1},
        {valid + "1e400,x\n", "CSV row 1502, column \"id\": expected a JSON number", 1},
        {valid + "1.0,again\n", "CSV row 1502 duplicates an earlier unique key.", 5},
        {valid + "\"\",x\n", "CSV row 1502 has an empty unique-key value for \"id\".", 5},
        {"id,name\n", "CSV contains no data rows.", 5},
        {"id,name\r\n\r\n", "CSV contains no data rows.", 5},
        {"", "Every unique-key column must map to a CSV header.", 5},
        {"id,name,extra\n1,a,b\n", "Unmapped CSV headers: extra.", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        options.file.clear();
        auto r = run(c.csv);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_EQ(r.error().exit_code(), c.exit_code);
        EXPECT_TRUE(batches.empty());
    }
    // The reader's reason is the cause.
    options.file.clear();
    auto ragged = run("id,name\n1,a\n2\n");
    ASSERT_FALSE(ragged);
    EXPECT_EQ(ragged.error().kind(), CliError::Kind::Csv);
    EXPECT_EQ(ragged.error().cause().text(), "line 3: found a record with 1 field, but the header row has 2");
}

TEST_F(RowImport, ChecksFormatAndMappingBeforeReadingTheFile) {
    // The file is never created, and no request goes out either: the extension alone decides,
    // before the schema is fetched.
    options.file = (dir / "rows.txt").string();
    auto r = run("");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CliError::Kind::Usage);
    EXPECT_TRUE(svc.requests().empty());

    // A bad --map is reported after the schema, before the file is opened.
    options.file = (dir / "missing.csv").string();
    // The mapping has no "=" and the file does not exist, so the message shows which check comes
    // first. Once the mapping is cleared, the same path fails on opening.
    options.mappings = {"name"};
    auto bad_map = run("");
    ASSERT_FALSE(bad_map);
    EXPECT_EQ(bad_map.error().message(), "--map must use DESTINATION=VALUE.");
    options.mappings.clear();
    auto missing = run("");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to open CSV " + options.file);
    EXPECT_EQ(missing.error().kind(), CliError::Kind::Io);

    // A directory opens but cannot be copied: the copy's failure is what is
    // reported, not the header row's that the reader meets meanwhile.
    options.file = dir.mkdir("folder.csv").string();
    // The .csv in its name gets the directory past the format check.
    auto folder = run("");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Failed to snapshot CSV " + options.file);
    EXPECT_EQ(folder.error().cause().text(), "Is a directory (os error 21)");
    EXPECT_EQ(folder.error().kind(), CliError::Kind::Io);
}

TEST_F(RowImport, ReadsQuotingThatPythonsCsvWriterProduces) {
    auto path = dir / "python.csv";
    // In a raw string, \r\n reaches Python as an escape, so the field holds a real line break
    // inside quotes. The utf-8-sig encoding puts a byte order mark before the header, and the
    // headers differ in case from the columns id and name; the import has to cope with both.
    const char* script_text = R"(
import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8-sig") as f:
    w = csv.writer(f)
    w.writerow(["ID", "Name"])
    w.writerow(["1", 'say "hi", then\r\nleave'])
    w.writerow(["2", ""])
)";
    auto made = run_python({"-c", script_text, path.string()});
    ASSERT_TRUE(made && made->exit_code == 0);
    options.file = path.string();
    ASSERT_TRUE(run(""));
    ASSERT_EQ(batches.size(), 1u);
    // The expected name is written in its JSON-escaped form because op_text does not escape. The
    // empty field of the second row is sent as an empty string, not left out.
    EXPECT_EQ(batches[0].body, body_of({op_text(1, R"(say \"hi\", then\r\nleave)"), op_text(2, "")}));
}

}  // namespace
}  // namespace lmr::commands::tabrix::import

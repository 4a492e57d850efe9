// File names that are not UTF-8, given to path arguments, through the real
// binary: each reaches its command, which opens the file by those very bytes
// and names it with U+FFFD in their place; a text value holding such bytes
// is still refused by the parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "tabrix_sandbox.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

// The same 32 hex digits as in the path below, without dashes: the command takes this form and
// asks for the 8-4-4-4-12 one.
constexpr char kDataSource[] = "0123456789abcdef0123456789abcdef";
const std::string kDataSourcePath = "/v1/data_sources/01234567-89ab-cdef-0123-456789abcdef";
// Must differ from `kTabrixWorkspace`: each workspace gets its own token in auth.json, so the
// token sent tells which workspace was chosen.
constexpr char kOtherWorkspace[] = "99999999-8888-7777-6666-555555555555";
// How the byte 0xFF of those names is shown.
const std::string kShown = "\xEF\xBF\xBD";

// The parser names neither the word nor the byte it refused, so between the cases only the usage
// line differs.
std::string usage_error(const std::string& usage) {
    return "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: " + usage +
           "\n\nFor more information, try '--help'.\n";
}

// One run that must fail. Standard output has no field because `expect_cases` wants it empty, and
// `env` has a default so that rows without variables can leave it out.
struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    std::map<std::string, std::string> env = {};
};

class PathBytes : public ::testing::Test {
protected:
    // Both members are built before this body runs, so `svc` already has its URL. The version is
    // pinned here for the public API calls that some commands make.
    PathBytes() {
        prepare_tabrix_sandbox(sandbox, svc);
        sandbox.env()["LUMORA_API_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
        // The import asks for the table's schema before it opens its file.
        svc.on("POST", "/api/v3/tabrixCli", [](const RecordedRequest& req) {
            // Table commands share this one path, so the body tells them apart: a schema request
            // gets the table, and anything else the answer to a write of one row.
            if (req.body.find(R"("type":"getTableSchema")") == std::string::npos) {
                return Reply::json(R"({"accepted":1,"upserted":1,"deleted":0})");
            }
            // The one unique constraint covers `c1`, the column `id`, which makes `id` the row's
            // key. The column is a number, so the CSV text `7` is sent as `{"id":7}`.
            return Reply::json(R"({"table":{"id":"t1","name":"people","title":"People","physicalName":"people","status":"active"},)"
                               R"("columns":[{"id":"c1","name":"id","title":"id","physicalName":"id","type":"number",)"
                               R"("mutability":"read_write","status":"active","selectOptions":[]}],)"
                               R"("uniqueConstraints":[{"id":"u1","columnIds":["c1"],"status":"active"}]})");
        });
    }

    // Runs the rows in order in the one sandbox, so files and replies set up by the test serve
    // them all. A mismatch is reported under the row's name and the next row still runs.
    void expect_cases(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            // Fresh for each row, so that a variable set for one run does not reach the next.
            RunOptions options;
            options.env = c.env;
            auto r = sandbox.run(c.args, options);
            EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
            EXPECT_EQ(r.out, "") << c.name;
            EXPECT_EQ(r.err, c.err) << c.name;
        }
    }

    // Declared before `sandbox`, so it is destroyed after it.
    FakeService svc;
    Sandbox sandbox;
};

TEST_F(PathBytes, AMissingFileGetsItsCommandsOwnError) {
    // The project file is looked for only where it is named: a directory in
    // its place cannot be read.
    fs::create_directory(sandbox.work() / "w\xff.json");
    // The flag and the variable must end in the same error. In these literals the dot ends the
    // `\xff` escape; a hex digit straight after it would be read as part of the escape.
    expect_cases({
        {"as-code script",
         {"lumora-as-code", "apply", "bad\xff.json"},
         1,
         "Reading intents from bad" + kShown + ".json...\nerror: Failed to read intents file bad" + kShown + ".json\n"},
        {"project file option",
         {"--workers-config-file", "w\xff.json", "workers", "list"},
         1,
         "error: Failed to read w" + kShown + ".json\n"},
        {"project file variable",
         {"workers", "list"},
         1,
         "error: Failed to read w" + kShown + ".json\n",
         {{"LUMORA_WORKERS_CONFIG_FILE", "w\xff.json"}}},
        {"rows to import",
         {"tabrix", "rows", "import", "t1", "r\xff.csv"},
         1,
         "error: Failed to open CSV r" + kShown + ".csv\n"},
        {"filter file",
         {"datasources", "query", kDataSource, "--filter-file", "f\xff.json"},
         1,
         "error: Failed to read --filter-file f" + kShown + ".json\n"},
    });
    // `workers list` stops at the unreadable project file before it calls the service.
    EXPECT_TRUE(svc.requests_to("/api/v3/workersListWorkers").empty());
}

TEST_F(PathBytes, AFileThatExistsIsRead) {
    svc.on_operation("workersListWorkers", Reply::json(R"({"workers":[]})"));
    // Answers the lookup of the data source itself; the query goes to the path below it.
    svc.on("GET", kDataSourcePath, Reply::json(R"({"object":"data_source","id":"01234567-89ab-cdef-0123-456789abcdef"})"));
    svc.on("POST", kDataSourcePath + "/query",
           Reply::json(R"({"object":"list","results":[],"has_more":false,"next_cursor":null})"));
    // The only place that names the other workspace. Were the file ignored, the calls would not
    // carry `tok-2`.
    sandbox.write_file(sandbox.work() / "w\xff.json",
                       std::string(R"({"version":"1","environment":"prod","workspaceId":")") + kOtherWorkspace + R"("})");
    // Tokens keyed by workspace: `tok-1` for the sandbox's own, `tok-2` for the one in the project
    // file.
    sandbox.write_file(sandbox.config_dir() / "auth.json",
                       std::string(R"({")") + kTabrixWorkspace + R"(":"tok-1",")" + kOtherWorkspace + R"(":"tok-2"})");
    sandbox.write_file(sandbox.work() / "r\xff.csv", "id\n7\n");
    sandbox.write_file(sandbox.work() / "f\xff.json", R"({"property":"Done","checkbox":{"equals":true}})");

    // The project file names another workspace, whose token the call carries.
    auto listed = sandbox.run({"--workers-config-file", "w\xff.json", "workers", "list", "--json"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, "[]\n");
    // The same list again, with the file named by the variable instead of the flag.
    RunOptions by_env;
    by_env.env = {{"LUMORA_WORKERS_CONFIG_FILE", "w\xff.json"}};
    auto by_variable = sandbox.run({"workers", "list", "--json"}, by_env);
    EXPECT_EQ(by_variable.exit_code, 0) << by_variable.err;
    auto calls = svc.requests_to("/api/v3/workersListWorkers");
    // An assertion, since the next two lines index the calls: one from the flag, one from the
    // variable.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].header("authorization"), "Bearer tok-2");
    EXPECT_EQ(calls[1].header("authorization"), "Bearer tok-2");

    auto imported = sandbox.run({"tabrix", "rows", "import", "t1", "r\xff.csv"});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(imported.err, "\u2714 Imported 1 row(s) into TABRIX\n");
    // The schema request went to this path first, so the write is the last one.
    EXPECT_NE(svc.requests_to("/api/v3/tabrixCli").back().body.find(R"("key":{"id":7})"), std::string::npos);

    auto queried = sandbox.run({"datasources", "query", kDataSource, "--filter-file", "f\xff.json", "--json"});
    EXPECT_EQ(queried.exit_code, 0) << queried.err;
    auto sent = nlohmann::json::parse(svc.requests_to(kDataSourcePath + "/query").at(0).body);
    // The JSON library sorts an object's keys, so `checkbox` comes first here though the file has
    // `property` first.
    EXPECT_EQ(sent["filter"].dump(), R"({"checkbox":{"equals":true},"property":"Done"})");

    // The intents file is read and applied, and the state saved beside it;
    // both names are shown, and kept in the state, as text.
    svc.on("POST", "/v1/infra_as_code", Reply::json(R"({"id":"task-9"})"));
    // The submission answers only with a task id; the outcome and the counts come from this second
    // request.
    svc.on("GET", "/v1/async_tasks/task-9",
           Reply::json(R"({"status":"succeeded","result":{"object":"infra_as_code_result","resourceIdToResourcePointers":{},)"
                       R"("createdRecordCounts":{"page":1}}})"));
    sandbox.write_file(sandbox.work() / "bad\xff.json", R"([{"type":"space","resourceId":"site"}])");
    auto applied = sandbox.run({"lumora-as-code", "apply", "bad\xff.json", "--state", "s\xff.json"});
    EXPECT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(applied.err, "Reading intents from bad" + kShown + ".json...\nSubmitted task task-9. Waiting for completion...\n"
                           "\u2714 Applied to workspace " + std::string(kTabrixWorkspace) + ". Created: 1 page. State 's" + kShown +
                               ".json' written to s" + kShown + ".json\n");
    EXPECT_EQ(nlohmann::json::parse(svc.requests_to("/v1/infra_as_code").at(0).body)["intents"].dump(),
              R"([{"resourceId":"site","type":"space"}])");
    // Opened by its raw bytes, although the message above showed the name with U+FFFD: the
    // replacement is for display and does not change the file's name.
    auto state = nlohmann::json::parse(sandbox.read_file(sandbox.work() / "s\xff.json"));
    // The script was given as a relative name and is kept as a full path. JSON text must be UTF-8,
    // so the byte is stored as U+FFFD.
    EXPECT_EQ(state["meta"]["lastScript"], (sandbox.work() / ("bad" + kShown + ".json")).string());
}

TEST_F(PathBytes, TextValuesStillMustBeUtf8) {
    // A line with both a path and a text word holding the byte, so that each row shows the two
    // treated differently.
    struct TextCase {
        std::vector<std::string> args;
        // The word whose byte 0xFF makes the usage error.
        std::size_t text_word;
        std::string usage;
    };
    // `text_word` counts from 0 in `args`: in the first row `lumora-as-code` is 0 and `n\xff` is
    // 4. It must follow any change to the words before it.
    const std::vector<TextCase> cases = {
        {{"lumora-as-code", "apply", "bad\xff.json", "--name", "n\xff"}, 4, "lmr lumora-as-code apply [OPTIONS] <SCRIPT>"},
        {{"--workers-config-file", "w\xff.json", "workers", "list", "--env", "prod\xff"}, 5, "lmr workers list [OPTIONS]"},
        {{"tabrix", "rows", "import", "t1", "r\xff.csv", "--map=id\xff=id"}, 5, "lmr tabrix rows import [OPTIONS] <TABLE_ID> <FILE>"},
        {{"datasources", "query", kDataSource, "--filter-file", "f\xff.json", "--start-cursor", "c\xff"}, 6,
         "lmr datasources query [OPTIONS] <ID_OR_URL>"},
        // Only a value is taken as bytes, never the name of an option.
        {{"datasources", "query", kDataSource, "--filter-file\xff", "f\xff.json"}, 3, "lmr datasources query [OPTIONS] <ID_OR_URL>"},
    };
    // Makes the second row fail at its project file once its text value is mended, by the same
    // means as in the first test.
    fs::create_directory(sandbox.work() / "w\xff.json");
    for (const auto& c : cases) {
        auto refused = sandbox.run(c.args);
        // Exit code 2 is the parser's refusal; 1, below, is the command's own failure.
        EXPECT_EQ(refused.exit_code, 2) << c.usage;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, usage_error(c.usage));
        // The same line without that byte reaches the command, which finds no
        // file by the path's name.
        auto fixed = c.args;
        // Removes that one byte and leaves the path's: `prod\xff` becomes `prod`, while
        // `w\xff.json` stays as it was.
        fixed[c.text_word].erase(fixed[c.text_word].find('\xff'), 1);
        auto reached = sandbox.run(fixed);
        EXPECT_EQ(reached.exit_code, 1) << c.usage << "\n" << reached.err;
        // U+FFFD in the message shows that the path with its byte got past the parser.
        EXPECT_NE(reached.err.find(kShown), std::string::npos) << reached.err;
    }
}

}  // namespace
}  // namespace lmr::e2e

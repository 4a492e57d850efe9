// `workers exec`, `workers env` and `workers sync trigger` through the real
// binary against the fake service: streamed replies sent in timed pieces,
// the `.env` file as other readers see it, runs of a real worker project
// with real Node and tsx, and the preview through real pagers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "../support/tmux_server.hpp"
#include "fake_service.hpp"
#include "piece_reply.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kWs[] = "11111111-2222-3333-4444-555555555555";
// Has to keep the UUID form: the command line refuses an id such as `my-worker`, and this one is
// passed as an argument in AppsEnvUsesTheAppFile as well as written into the project files.
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
// Installed from tests/npm-local-run by scripts/install-deps.sh.
const fs::path kLocalRunModules = "/usr/local/lib/lmr-test-npm-local-run/node_modules";

// The end of the expected standard error for a run that reported an error line. It keeps its final
// newline because that text is compared whole.
const char kRunFailedHint[] =
    "  hint: Run `lmr workers runs list` to see recent runs, or `lmr workers runs logs <run-id>` to view logs.\n";

std::string log_line(const std::string& stream, const std::string& data) {
    return nlohmann::json{{"_tag", "log"}, {"event", {{"stream", stream}, {"data", data}}}}.dump();
}

// Gives each test its own service and its own sandbox, since gtest builds a new fixture object per
// test. Replies, recorded requests and files therefore do not carry over, and request counts start
// at zero.
class ExecEnv : public ::testing::Test {
protected:
    ExecEnv() {
        // Points the binary at the fake service. Colour is switched off as well, because most
        // tests compare standard error byte for byte.
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["NO_COLOR"] = "1";
        sandbox.sign_in(kWs);
        // This file is where commands run without --worker-id get kWorker from. Tests that check
        // the missing-id error have to remove it or use a command that reads another file.
        sandbox.write_file(sandbox.work() / "workers.json",
                           std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
    }

    std::string read(const fs::path& path) const { return sandbox.read_file(path); }

    // Declared before the sandbox, so it is built first and destroyed last; both exist by the time
    // the constructor body asks for base_url().
    FakeService svc;
    Sandbox sandbox;
};

// Checks what `exec --stream` does with a reply that arrives bit by bit: log records go to
// standard error with a prefix, the result goes to standard output as indented JSON, and the exit
// code depends on whether an error line or a broken stream was seen.
TEST_F(ExecEnv, StreamedExecTable) {
    const std::string result = R"({"_tag":"result","result":{"ok":true}})";
    // The second piece ends inside the two bytes of "é".
    const std::string accented = log_line("stdout", "caf\xC3\xA9");
    // find() gives the index of the first byte of "é" and the + 1 puts the cut after it. Here that
    // byte is at 34, so split is 35: the pieces are bytes 0 to 19, bytes 20 to 34 ending in C3,
    // and the rest starting with A9. A reader that decoded each piece by itself would spoil the
    // character.
    const std::size_t split = accented.find('\xC3') + 1;
    // One run and its full expected outcome. An empty `err` does not mean silence: it selects the
    // looser check of the first words in the loop below.
    struct Case {
        const char* name;
        Reply reply;
        int exit_code;
        std::string out, err;
    };
    // Rules the rows pin down: a last line counts even without a newline, lines that are not JSON
    // or have an unknown tag are skipped without a message, a result that follows an error is
    // still printed although the exit code is 5, an unfinished record at a cut is dropped, and a
    // stream that ends with neither result nor error is a success with empty output.
    const std::vector<Case> cases = {
        {"a line across pieces, a character split between them",
         reply_in_pieces({{0, accented.substr(0, 20)},
                           {30, accented.substr(20, split - 20)},
                           {30, accented.substr(split) + "\n" + result + "\n"}}),
         0, "{\n  \"ok\": true\n}\n", "[worker] caf\xC3\xA9\n"},
        {"CRLF, blank and non-JSON lines",
         reply_in_pieces({{0, log_line("stderr", "warn") + "\r\n\r\n  \t\n"}, {20, "<html>oops</html>\n{\"_tag\":\"other\"}\n"},
                           {20, result}}),
         0, "{\n  \"ok\": true\n}\n", "[worker:err] warn\n"},
        {"an error line, then a result",
         reply_in_pieces({{0, R"({"_tag":"error","error":"capability threw"})" "\n"}, {20, result + "\n"}}), 5,
         "{\n  \"ok\": true\n}\n", "error: capability threw\nerror: Run failed.\n" + std::string(kRunFailedHint)},
        {"a cut stream", reply_in_pieces({{0, log_line("stdout", "first") + "\n"}, {20, log_line("stdout", "sec")}}, true), 5, "",
         "[worker] first\nerror: Failed to read exec stream\n"},
        {"no result, no error", reply_in_pieces({{0, log_line("stdout", "done") + "\n"}}), 0, "", "[worker] done\n"},
        {"a refused run", Reply::json(R"({"name":"Nope","message":"capability not found"})", 404), 5, "", ""},
    };
    for (const auto& c : cases) {
        // Set again before each run, because the rows share one operation and differ in its reply.
        svc.on_operation("workersRunCapability", c.reply);
        auto r = sandbox.run({"workers", "exec", "sync-orders", "--stream", "-d", R"({"since":1})"});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.name;
        } else {
            // rfind with position 0 can match at the start and nowhere else, so this is a "starts
            // with" test.
            EXPECT_EQ(r.err.rfind("error: Failed to execute capability", 0), 0u) << c.name << "\n" << r.err;
        }
    }
    // Request 0 belongs to the first row. The body is compared as text, so the order of the keys
    // is checked too, and --data has to arrive as a JSON object rather than as a quoted string.
    EXPECT_EQ(svc.requests_to("/api/v3/workersRunCapability").at(0).body,
              std::string(R"({"workerId":")") + kWorker + R"(","capabilityKey":"sync-orders","args":{"since":1},"stream":true})");
}

// The same command without --stream, where the reply is a single JSON object and the input can
// also come from standard input. Only the first line of standard error is compared, so hints after
// it are free to change.
TEST_F(ExecEnv, ExecTable) {
    struct Case {
        std::vector<std::string> args;
        std::string stdin_data;
        Reply reply;
        int exit_code;
        std::string out, err_first_line;
    };
    // Exit codes differ by kind of failure: 1 for input that is not JSON, 2 for an argument the
    // command line refuses, 5 for a reply without a "result". Blanks around the JSON on standard
    // input are accepted, and the result is printed with its keys sorted, so {"b":2,"a":1} comes
    // out with "a" first.
    const std::vector<Case> cases = {
        {{"workers", "exec", "k"}, "", Reply::json(R"({"result":"text"})"), 0, "\"text\"\n", ""},
        {{"workers", "exec", "k"}, R"( {"from":"stdin"} )", Reply::json(R"({"result":{"b":2,"a":1}})"), 0,
         "{\n  \"a\": 1,\n  \"b\": 2\n}\n", ""},
        {{"workers", "exec", "k", "-d", "{"}, "", Reply::json("{}"), 1, "", "error: Invalid JSON in --data"},
        {{"workers", "exec", "k"}, "not json", Reply::json("{}"), 1, "", "error: Invalid JSON from stdin"},
        {{"workers", "exec", "k"}, "", Reply::json(R"({"value":1})"), 5, "", "error: Failed to parse execute capability response"},
        {{"workers", "exec", "k", "--worker-id", "my-worker"}, "", Reply::json("{}"), 2, "",
         "error: invalid value 'my-worker' for '--worker-id <WORKER_ID>': Invalid worker ID `my-worker`. Expected a UUID. "
         "Hint: Pass the worker ID, not the worker name. Run `lmr workers list` to look up the correct ID."},
    };
    for (const auto& c : cases) {
        svc.on_operation("workersRunCapability", c.reply);
        RunOptions options;
        options.stdin_data = c.stdin_data;
        auto r = sandbox.run(c.args, options);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back() << "\n" << r.err;
        EXPECT_EQ(r.out, c.out);
        // When there is no newline, find() returns npos and substr takes the whole string, so an
        // empty standard error compares equal to an empty expectation.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err_first_line);
    }
    // Indexes 0 and 1 match the first two rows, which both send a request. A row put in front of
    // them would shift these checks. The ASSERT stops the test before the list is indexed beyond
    // its end.
    auto bodies = svc.requests_to("/api/v3/workersRunCapability");
    ASSERT_GE(bodies.size(), 2u);
    // With no --data and empty standard input, the arguments sent are the empty object, not null.
    EXPECT_EQ(bodies[0].body, std::string(R"({"workerId":")") + kWorker + R"(","capabilityKey":"k","args":{},"stream":false})");
    EXPECT_EQ(nlohmann::json::parse(bodies[1].body)["args"], nlohmann::json::parse(R"({"from":"stdin"})"));

    // Without a project file and without --worker-id nothing is sent.
    fs::remove(sandbox.work() / "workers.json");
    // The table above has already sent requests, so the check is that the count does not grow, not
    // that it is zero.
    auto before = svc.requests().size();
    auto r = sandbox.run({"workers", "exec", "k", "--stream"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.err,
              "error: No worker ID found. Provide a worker ID or run from a directory with workers.json.\n"
              "  hint: Run `lmr workers deploy` first, or pass a worker ID explicitly.\n");
    EXPECT_EQ(svc.requests().size(), before);
}

// Runs the `env` subcommands against fixed replies. The replies are set once for the whole table,
// so the rows differ in their arguments alone, and the request counts at the end are totals over
// all the rows.
TEST_F(ExecEnv, EnvTable) {
    svc.on_operation("workersUpsertSecrets", Reply::json("{}"));
    svc.on_operation("workersDeleteSecret", Reply::json("{}"));
    svc.on_operation("workersListSecrets", Reply::json(R"({"secrets":[{"key":"API_KEY","createdAt":"2026-03-01T10:00:00Z"}]})"));
    svc.on_operation("workersPullEnv", Reply::json(R"({"env":[{"key":"B","value":"2"},{"key":"A","value":"1"}]})"));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out, err;
    };
    // `B=x=y` is a valid pair because a value may itself hold "=". The pairs are checked before
    // anything is sent: `A=1 NOPE` fails as a whole and its good half is not stored. The service
    // lists B before A, and the printed form is sorted to A, B.
    const std::vector<Case> cases = {
        {{"workers", "env", "set", "A=1", "B=x=y"}, 0, "", "✔ Set 2 environment variables\n"},
        {{"workers", "env", "set", "A=1", "NOPE"}, 5, "", "error: Invalid format 'NOPE': expected KEY=VALUE\n"},
        {{"workers", "env", "set", "=1"}, 5, "", "error: Invalid format '=1': key must not be empty\n"},
        {{"workers", "env", "ls"}, 0, "API_KEY\t2026-03-01T10:00:00Z\n", ""},
        {{"workers", "env", "list", "--json"}, 0, "[\n  {\n    \"key\": \"API_KEY\",\n    \"createdAt\": \"2026-03-01T10:00:00Z\"\n  }\n]\n", ""},
        {{"workers", "env", "rm", "API_KEY"}, 0, "", "✔ Unset environment variable 'API_KEY'\n"},
        {{"workers", "env", "pull", "--no-file"}, 1, "",
         "warning: This will print potentially secret values to the terminal.\n"
         "error: Cannot confirm in a non-interactive environment.\n  hint: Use --yes to skip the confirmation prompt.\n"},
        {{"workers", "env", "pull", "--no-file", "--yes"}, 0, "A=1\nB=2\n", ""},
        {{"workers", "env", "push", "--file", "missing.env"}, 1, "", "error: Failed to read missing.env\n"},
        {{"workers", "env"}, 2, "", ""},
    };
    for (const auto& c : cases) {
        auto r = sandbox.run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[2] << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[2];
        // Exit code 2 is a usage error; its text is not compared, which is why that row leaves
        // `err` empty.
        if (c.exit_code != 2) {
            EXPECT_EQ(r.err, c.err) << c.args[2];
        }
    }
    // Bad pairs and a missing file send nothing.
    EXPECT_EQ(svc.requests_to("/api/v3/workersUpsertSecrets").size(), 1u);
    // at(0) throws when no request was recorded, so a missing request fails the test instead of
    // reading past the list.
    EXPECT_EQ(svc.requests_to("/api/v3/workersDeleteSecret").at(0).body,
              std::string(R"({"workerId":")") + kWorker + R"(","key":"API_KEY"})");
    EXPECT_EQ(svc.requests_to("/api/v3/workersPullEnv").size(), 2u);
}

// Follows one set of awkward values the whole way: service to `.env` file, file to two independent
// dotenv readers, and file back through `pull` and `push`. The steps depend on their order, since
// each later one works on the file the first pull wrote.
TEST_F(ExecEnv, PulledEnvFileReadsBackElsewhereAndPushesNoChange) {
    // Values that an unquoted line could not carry, and some that it can.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"PLAIN", "abc"},
        {"SPACES", "two words"},
        {"LEAD_TRAIL", "  padded\t"},
        {"NBSP_END", "x\xC2\xA0"},
        {"HASH", "a #not comment"},
        {"QUOTES", "say \"hi\" and 'bye'"},
        {"SINGLE_START", "'quoted"},
        {"NEWLINES", "line1\nline2\r\nline3"},
        {"BACKSLASH", "C:\\path\\n"},
        {"EQUALS", "a=b=c"},
        {"EMPTY", ""},
        {"UNICODE", "héllo ✓"},
    };
    nlohmann::json env = nlohmann::json::array();
    for (const auto& [key, value] : values) env.push_back({{"key", key}, {"value", value}});
    // This reply stays in place for the second pull and the push below, so the remote side and the
    // file hold the same values until the last part replaces it.
    svc.on_operation("workersPullEnv", Reply::json(nlohmann::json{{"env", env}}.dump()));

    auto pulled = sandbox.run({"workers", "env", "pull"});
    ASSERT_EQ(pulled.exit_code, 0) << pulled.err;
    EXPECT_EQ(pulled.err, "✔ Environment variables written to .env\n");
    fs::path file = sandbox.work() / ".env";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions. A newly written file has to be
    // readable and writable by its owner alone, as it holds secret values.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Python's dotenv reads every value back unchanged.
    platform::ProcessSpec python;
    // With -c, the first argument after the program text is sys.argv[1]. interpolate=False turns
    // off the expansion of ${NAME}, so the comparison is about quoting and escapes alone.
    // json.dump writes non-ASCII characters as escapes, which keeps the result independent of the
    // output encoding.
    python.argv = {"/usr/bin/python3", "-c",
                   "import json, sys\nfrom dotenv import dotenv_values\n"
                   "json.dump(dotenv_values(sys.argv[1], interpolate=False), sys.stdout)",
                   file.string()};
    auto parsed = platform::run_process(python);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->exit_code, 0) << parsed->err;
    nlohmann::json seen = nlohmann::json::parse(parsed->out);
    // The default makes a lost key show up as "<missing>" in the failure message instead of
    // raising an exception. The size check after the loop catches keys that were read in addition
    // to the expected ones.
    for (const auto& [key, value] : values) EXPECT_EQ(seen.value(key, "<missing>"), value) << key;
    EXPECT_EQ(seen.size(), values.size());

    // Node's dotenv keeps backslash escapes other than \n and \r as they are;
    // every value without them reads back unchanged there too.
    platform::ProcessSpec node;
    // With -e there is no script path, so the file is process.argv[1]. NODE_PATH lets require()
    // find dotenv, which is not installed near the working directory.
    node.argv = {"node", "-e",
                 "const fs = require('fs'); process.stdout.write(JSON.stringify(require('dotenv').parse(fs.readFileSync(process.argv[1]))))",
                 file.string()};
    node.env_overrides["NODE_PATH"] = kLocalRunModules.string();
    auto by_node = platform::run_process(node);
    ASSERT_TRUE(by_node);
    if (by_node->exit_code == 0) {
        nlohmann::json node_seen = nlohmann::json::parse(by_node->out);
        // Leaves out LEAD_TRAIL, QUOTES, NEWLINES and BACKSLASH. A name added here must also occur
        // in `values`, since the result of the lookup is dereferenced directly.
        for (const char* key : {"PLAIN", "SPACES", "NBSP_END", "HASH", "SINGLE_START", "EQUALS", "EMPTY", "UNICODE"}) {
            auto want = std::find_if(values.begin(), values.end(), [&](const auto& p) { return p.first == key; })->second;
            EXPECT_EQ(node_seen.value(key, "<missing>"), want) << key;
        }
    } else {
        // A non-fatal failure: the test is marked as failed, yet the pull and push checks below
        // still run.
        ADD_FAILURE() << "node's dotenv is missing (run scripts/install-deps.sh): " << by_node->err;
    }

    // Pulled again, nothing changes; pushed, nothing is planned or sent.
    auto again = sandbox.run({"workers", "env", "pull"});
    EXPECT_EQ(again.err, "✔ .env is already up to date\n");
    auto pushed = sandbox.run({"workers", "env", "push"});
    EXPECT_EQ(pushed.exit_code, 0) << pushed.err;
    EXPECT_EQ(pushed.err, "✔ Remote environment variables are already up to date\n");
    EXPECT_TRUE(svc.requests_to("/api/v3/workersUpsertSecrets").empty());

    // An existing file keeps its access rights when it is rewritten.
    ::chmod(file.c_str(), 0644);
    svc.on_operation("workersPullEnv", Reply::json(R"({"env":[{"key":"PLAIN","value":"changed"}]})"));
    auto rewritten = sandbox.run({"workers", "env", "pull", "--yes"});
    EXPECT_EQ(rewritten.exit_code, 0) << rewritten.err;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The newlines on both sides ask for a whole line, written without quotes, that is not the
    // first line of the file.
    EXPECT_NE(read(file).find("\nPLAIN=changed\n"), std::string::npos) << read(file);
}

// Checks that `apps` commands look at app.json. The fixture's workers.json is still in the
// directory during the first run, so the missing-id error also proves that `apps` does not fall
// back to it.
TEST_F(ExecEnv, AppsEnvUsesTheAppFile) {
    sandbox.env()["LUMORA_CLI_EXPERIMENTS"] = "apps";
    svc.on_operation("workersListSecrets", Reply::json(R"({"secrets":[]})"));
    auto none = sandbox.run({"apps", "env", "push"});
    EXPECT_EQ(none.exit_code, 5);
    EXPECT_EQ(none.err,
              "error: No worker ID found. Provide a worker ID or run from a directory with app.json.\n"
              "  hint: Run `lmr apps deploy` first, or provide a worker ID explicitly.\n");
    sandbox.write_file(sandbox.work() / "app.json", std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
    auto listed = sandbox.run({"apps", "env", "list", "--json"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, "[]\n");
    EXPECT_EQ(nlohmann::json::parse(svc.requests_to("/api/v3/workersListSecrets").at(0).body)["workerId"], kWorker);
    // The worker id is now given as an argument, so its absence from the file cannot be the reason
    // for the failure. The command is refused because the file says "dev" while --env says "prod".
    sandbox.write_file(sandbox.work() / "app.json", R"({"version":"1","environment":"dev"})");
    auto other = sandbox.run({"--env", "prod", "apps", "env", "list", kWorker});
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_EQ(other.err.substr(0, other.err.find('\n')),
              "error: app.json was created for the \"dev\" environment, but you are using \"prod\".");
}

// A worker project in the sandbox whose node_modules is the one npm
// installed from tests/npm-local-run.
class LocalRuns : public ExecEnv {
protected:
    // The check sits in SetUp and not in a constructor because GTEST_FAIL returns from the
    // function, which a constructor does not allow. A fatal failure here also keeps the test body
    // from running.
    void SetUp() override {
        if (!fs::exists(kLocalRunModules / ".bin" / "tsx")) {
            GTEST_FAIL() << "tsx is not installed in " << kLocalRunModules << " (run scripts/install-deps.sh)";
        }
        project = sandbox.work() / "proj";
        fs::create_directories(project / "src");
        fs::create_directory_symlink(kLocalRunModules, project / "node_modules");
        sandbox.write_file(project / "src" / "index.ts",
                           "type Options = { concreteOutput: boolean };\n"
                           "export default {\n"
                           "  async run(key: string, input: unknown, options: Options) {\n"
                           "    if (key === 'fail') { console.error('about to fail'); throw new Error('boom'); }\n"
                           "    if (key === 'noisy') console.error('a note on stderr');\n"
                           "    return { key, input, options, greeting: process.env.GREETING ?? null, last: process.env.TWICE ?? null };\n"
                           "  },\n"
                           "};\n");
        // TWICE is defined two times to show that the last definition wins. other.env has no
        // TWICE, so a null there proves that `.env` was not loaded alongside it.
        sandbox.write_file(project / ".env", "GREETING=\"hello there\"\nTWICE=first\nTWICE=second\n");
        sandbox.write_file(project / "other.env", "GREETING=from other\n");
    }

    // Runs the binary from inside the project directory, where src/index.ts, node_modules and
    // `.env` are found.
    RunResult run_here(const std::vector<std::string>& args) {
        RunOptions options;
        options.cwd = project;
        return sandbox.run(args, options);
    }

    fs::path project;
};

TEST_F(LocalRuns, RealTsxRunsTheProject) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        nlohmann::json printed;  // null: nothing on standard output
        std::string err;
    };
    // The key is we"ird\key's: a double quote, a backslash and an apostrophe, so it comes back
    // unchanged only if it is escaped properly on its way into the script.
    const std::string key = "we\"ird\\key's";
    // Without input, `exec` hands the worker an empty object while a sync preview hands it null. A
    // relative --dotenv path is taken from the project directory, and what the worker writes to
    // standard error passes through unprefixed.
    const std::vector<Case> cases = {
        {{"workers", "exec", key, "--local", "-d", R"({"n":[1,2]})"},
         0,
         {{"key", key}, {"input", {{"n", {1, 2}}}}, {"options", {{"concreteOutput", true}}}, {"greeting", "hello there"}, {"last", "second"}},
         ""},
        {{"workers", "exec", "k", "-l", "--no-dotenv"},
         0,
         {{"key", "k"}, {"input", nlohmann::json::object()}, {"options", {{"concreteOutput", true}}}, {"greeting", nullptr}, {"last", nullptr}},
         ""},
        {{"workers", "exec", "noisy", "-l", "--dotenv", "other.env"},
         0,
         {{"key", "noisy"}, {"input", nlohmann::json::object()}, {"options", {{"concreteOutput", true}}}, {"greeting", "from other"}, {"last", nullptr}},
         "a note on stderr\n"},
        {{"workers", "sync", "trigger", "k", "--preview", "--local"},
         0,
         {{"key", "k"}, {"input", nullptr}, {"options", {{"concreteOutput", true}}}, {"greeting", "hello there"}, {"last", "second"}},
         ""},
        {{"workers", "exec", "fail", "-l"}, 5, nullptr, "about to fail\n"},
    };
    for (const auto& c : cases) {
        auto r = run_here(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[2] << "\n" << r.err;
        // The failing run prints the thrown error through Node, with text that depends on paths
        // and versions. So only the start, the word "boom" and the closing line are checked.
        if (c.printed.is_null()) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
            EXPECT_NE(r.err.find("boom"), std::string::npos) << r.err;
            EXPECT_TRUE(r.err.ends_with("error: Local execution failed.\n")) << r.err;
        } else {
            EXPECT_EQ(nlohmann::json::parse(r.out), c.printed) << r.out;
            EXPECT_TRUE(r.out.ends_with("}\n"));
            EXPECT_EQ(r.err, c.err);
        }
    }
    // Local runs, the sync preview included, must not contact the service.
    EXPECT_TRUE(svc.requests().empty());
}

// An env file named as standard input (a real pipe) is its one reader: the
// run takes its variables from the pipe, and its input from --data or else
// the empty object, never from the stream the file was.
TEST_F(LocalRuns, AnEnvFileNamedAsStandardInputIsItsOneReader) {
    struct Case {
        std::vector<std::string> args;
        nlohmann::json input;
    };
    const Case cases[] = {
        {{"workers", "exec", "k", "-l", "--dotenv", "/dev/stdin"}, nlohmann::json::object()},
        {{"workers", "exec", "k", "-l", "--dotenv", "/dev/fd/0", "-d", R"({"n":1})"}, {{"n", 1}}},
    };
    for (const Case& c : cases) {
        // Index 5 is the --dotenv path in both rows, and the part that tells them apart.
        SCOPED_TRACE(c.args[5]);
        RunOptions options;
        options.cwd = project;
        // This text is not JSON, so a run that also took its input from the stream would fail
        // instead of quietly passing. The null for "last" further shows that the project's own
        // `.env` was not read.
        options.stdin_data = "GREETING=piped\n";
        auto r = sandbox.run(c.args, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(nlohmann::json::parse(r.out),
                  (nlohmann::json{{"key", "k"}, {"input", c.input}, {"options", {{"concreteOutput", true}}}, {"greeting", "piped"}, {"last", nullptr}}));
    }
}

// Project directories whose names a URL reader takes apart ("#" starts a
// fragment, "%41" is an escape), each beside the directory that reading
// would name instead, and one with a space, quotes and non-ASCII letters:
// each run imports its own project. (Under a "?" or a backslash this tsx
// cannot run even `tsx src/index.ts`: it cuts a path at "?", and Node
// refuses a file URL holding an encoded backslash.)
TEST_F(LocalRuns, ProjectPathsThatReadAsUrls) {
    const fs::path parent = sandbox.work() / "paths";
    // Creates a project whose worker reports the name of its own directory. The name is written
    // with dump() because a JSON string is also a valid TypeScript literal, which takes care of
    // the quotes in the third name.
    auto make_project = [&](const std::string& name) {
        fs::path dir = parent / name;
        fs::create_directories(dir / "src");
        fs::create_directory_symlink(kLocalRunModules, dir / "node_modules");
        sandbox.write_file(dir / "src" / "index.ts", "export default { async run(key: string) { return { key, project: " +
                                                         nlohmann::json(name).dump() + " }; } };\n");
        return dir;
    };
    // %41 is the code for "A", so a%41b decodes to aAb. With that directory present, a wrong
    // reading would load a working project and print the wrong name, which the exact comparison
    // below reports.
    for (const char* decoy : {"proj", "aAb"}) make_project(decoy);
    for (const std::string name : {"proj #2", "a%41b", "it's \"quoted\" na\u00efve \u00fcml"}) {
        RunOptions options;
        options.cwd = make_project(name);
        // The first list names its type so that the element type can be deduced; the second one is
        // then converted to it.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"workers", "exec", "k", "--local"},
                                                     {"workers", "sync", "trigger", "k", "--preview", "--local"}}) {
            auto r = sandbox.run(args, options);
            EXPECT_EQ(r.exit_code, 0) << name << " " << args[1] << "\n" << r.err;
            EXPECT_EQ(r.out, "{\n  \"key\": \"k\",\n  \"project\": " + nlohmann::json(name).dump() + "\n}\n") << name << " " << args[1];
        }
    }
}

TEST_F(ExecEnv, LocalRunWithoutTheRunner) {
    // The entry file exists, though empty, so tsx is the missing piece the error has to be about.
    fs::create_directories(sandbox.work() / "src");
    sandbox.write_file(sandbox.work() / "src" / "index.ts", "");
    auto r = sandbox.run({"workers", "exec", "k", "--local"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.err, "error: Could not find tsx.\n  hint: Make sure tsx is installed in your project (npm install tsx).\n");
}

// Covers starting a sync on the service and how each kind of reply is reported. `force-run`
// reaches the same operation as `trigger`, a "success" of false and a reply of the wrong shape
// both end in exit code 5 with different messages, and a bad --context ends in 1.
TEST_F(ExecEnv, SyncTriggerTable) {
    svc.on_operation("workersGetSyncStatus", Reply::json(R"({"tasks":[]})"));
    struct Case {
        std::vector<std::string> args;
        Reply reply;
        int exit_code;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {{"workers", "sync", "trigger", "orders", "--json"}, Reply::json(R"({"success":true})"), 0,
         "{\n  \"databaseLink\": null,\n  \"key\": \"orders\",\n  \"triggered\": true\n}\n", ""},
        {{"workers", "sync", "force-run", "orders"}, Reply::json(R"({"success":true})"), 0, "orders\n", ""},
        {{"workers", "sync", "trigger", "orders"}, Reply::json(R"({"success":false})"), 5, "", "error: Failed to trigger sync\n"},
        {{"workers", "sync", "trigger", "orders", "--plain"}, Reply::json("[]"), 5, "", "error: Failed to parse trigger sync response\n"},
        {{"workers", "sync", "trigger", "orders", "--preview", "--context", "{bad"}, Reply::json("{}"), 1, "",
         "error: Invalid JSON in --context\n"},
    };
    for (const auto& c : cases) {
        svc.on_operation("workersSyncForceRun", c.reply);
        auto r = sandbox.run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[2] << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[2];
    }
    // A preview runs through this operation, so an empty list shows that the bad --context was
    // refused before anything was sent and that plain triggers do not use it.
    EXPECT_TRUE(svc.requests_to("/api/v3/workersRunCapability").empty());
}

// The preview of many objects, enough to fill any pipe buffer.
class Preview : public ExecEnv {
protected:
    // Runs after the ExecEnv constructor, so the service is ready for the reply. The 3000 objects
    // print as 310,889 bytes, well above the usual 64 KiB of a Linux pipe, so the writer has to
    // wait for the pager or notice that it has gone.
    Preview() {
        nlohmann::json objects = nlohmann::json::array();
        for (int i = 0; i < 3000; ++i) objects.push_back({{"key", "obj-" + std::to_string(i)}, {"properties", {{"title", std::string(40, 'x')}}}});
        svc.on_operation("workersRunCapability",
                         Reply::json(nlohmann::json{{"result", {{"done", true}, {"nextContext", nullptr}, {"objects", objects}}}}.dump()));
    }

    // Spells the layout out by hand instead of calling dump(), so the expectation does not come
    // from a JSON formatter. Objects are separated by one blank line, with none before the first
    // or after the last.
    static std::string expected_pages() {
        std::string text;
        for (int i = 0; i < 3000; ++i) {
            if (i > 0) text += "\n";
            text += "{\n  \"key\": \"obj-" + std::to_string(i) + "\",\n  \"properties\": {\n    \"title\": \"" + std::string(40, 'x') +
                    "\"\n  }\n}\n";
        }
        return text;
    }
};

TEST_F(Preview, ThroughEachPager) {
    struct Case {
        const char* pager;
        std::string out;
    };
    const std::string pages = expected_pages();
    // An empty, blank or unknown PAGER falls back to printing the text directly. `head -c 10`
    // shows that arguments in PAGER are honoured; its ten bytes are "{", a newline, two spaces and
    // "\"key\":". A pager that stops reading early must not turn the run into a failure.
    const std::vector<Case> cases = {
        {"cat", pages},
        {"", pages},
        {"   ", pages},
        {"no-such-pager-here", pages},
        {"true", ""},  // exits without reading: the pipe breaks, lmr carries on
        {"head -c 10", pages.substr(0, 10)},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.env["PAGER"] = c.pager;
        auto r = run_in_terminal(sandbox, {"workers", "sync", "trigger", "orders", "--preview"}, options);
        EXPECT_EQ(r.exit_code, 0) << c.pager << "\n" << r.out.substr(0, 300);
        std::string head = "✔ Preview for 'orders': 3000 object(s) fetched, done: yes\n";
        EXPECT_EQ(r.out.substr(0, head.size()), head) << c.pager;
        // substr throws when its start lies beyond the end, so the start is capped at the output's
        // size. An output shorter than the summary line then gives an ordinary mismatch.
        EXPECT_EQ(r.out.substr(std::min(head.size(), r.out.size())), c.out) << c.pager;
    }
}

// Drives the preview inside less as a user would, by reading the screen and pressing keys. Each
// key is sent after the text before it has appeared, since a key sent earlier could arrive before
// less is ready.
TEST_F(Preview, InRealLess) {
    if (!platform::find_on_path("tmux") || !platform::find_on_path("less")) GTEST_SKIP() << "tmux or less is missing";
    testing::TmuxServer tmux("lmr-pager", sandbox.root());
    std::string command = "cd " + shell_quote(sandbox.work().string()) + " && ";
    // The variables are written in front of the command, because the shell inside tmux is not
    // started through sandbox.run.
    for (const auto& [name, value] : sandbox.env()) command += name + "=" + shell_quote(value) + " ";
    // PAGER comes after the sandbox variables, so it wins if they set it as well. The exit code is
    // printed once lmr has ended, and the sleep keeps the pane open long enough for the test to
    // read it.
    command += "PAGER=less " + shell_quote(lmr_binary()) + " workers sync trigger orders --preview; echo \"rc=$?\"; sleep 30";
    // With 20 rows and six lines per object, only the first few objects fit, so the last one can
    // appear only after less has jumped to the end.
    tmux.run({"new-session", "-d", "-x", "100", "-y", "20", "sh", "-c", command});
    ASSERT_TRUE(tmux.wait_for_screen("\"key\": \"obj-0\"")) << tmux.screen();
    // G makes less read the whole stream to find its end, so seeing obj-2999 means that all the
    // output got through the pipe.
    tmux.run({"send-keys", "G"});
    ASSERT_TRUE(tmux.wait_for_screen("\"key\": \"obj-2999\"")) << tmux.screen();
    tmux.run({"send-keys", "q"});
    ASSERT_TRUE(tmux.wait_for_screen("rc=0")) << tmux.screen();
}

}  // namespace
}  // namespace lmr::e2e

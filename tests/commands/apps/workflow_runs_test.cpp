// `apps workflows runs` in process: the group mounted under a test command,
// each command line parsed and run against the fake service named by
// LUMORA_BASE_URL, with an app.json of the test's own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "commands/apps/steps.hpp"
#include "commands/apps/workflows/runs/follow.hpp"
#include "commands/apps/workflows/runs/command.hpp"
#include "completions/id_caches.hpp"
#include "fake_service.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::apps {
namespace {

// Written in lower case, as the service returns IDs. Tests that need another case spell it out.
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kRun[] = "11111111-2222-3333-4444-555555555555";
constexpr char kAttempt1[] = "aaaaaaaa-0000-0000-0000-000000000001";
constexpr char kAttempt2[] = "aaaaaaaa-0000-0000-0000-000000000002";

const std::string kRunsPath = "/api/v3/workersListWorkflowRuns";
const std::string kAttemptsPath = "/api/v3/workersListWorkflowRunAttempts";
const std::string kGetPath = "/api/v3/workersGetWorkflowRun";
const std::string kLogsPath = "/api/v3/workersGetWorkflowRunLogs";
const std::string kCancelPath = "/api/v3/workersCancelWorkflowRun";

// A run as the service describes it. The defaults give a finished, successful first attempt, so a
// test names only the fields that matter to it.
struct RunJson {
    std::string run_id = kRun;
    std::string latest = kAttempt1;
    std::string key = "nightly";
    std::string status = "success";
    std::optional<std::string> ended = "2026-01-01T00:05:00Z";
    // Left out of the JSON when unset, as `ended` and `input` are, which stands for a service that
    // does not send the field at all.
    std::optional<std::string> attempt{};
    int attempt_number = 1;
    // Raw JSON, pasted in as it is, so a test can also send an array or an empty object here.
    std::optional<std::string> input{};

    std::string text() const {
        std::string out = R"({"runId":")" + run_id + R"(","latestAttemptRunId":")" + latest + R"(","workflowKey":")" +
                          key + R"(","status":")" + status + R"(","startedAt":"2026-01-01T00:00:00Z")";
        if (ended) out += R"(,"endedAt":")" + *ended + "\"";
        if (attempt) out += R"(,"attemptRunId":")" + *attempt + "\"";
        out += R"(,"attemptNumber":)" + std::to_string(attempt_number);
        if (input) out += R"(,"workflowInputRequest":)" + *input;
        return out + "}";
    }
};

// The log text goes through dump(), unlike the other arguments, because it holds line feeds and
// control characters that JSON must escape. It has to be valid UTF-8, as dump() throws on anything
// else.
std::string logs_json(const std::string& attempt, int number, const std::string& logs, const std::string& status) {
    return R"({"runId":")" + std::string(kRun) + R"(","attemptRunId":")" + attempt + R"(","attemptNumber":)" +
           std::to_string(number) + R"(,"logs":)" + nlohmann::json(logs).dump() + R"(,"logObjectStatus":")" + status +
           "\"}";
}

class AppsRuns : public ::testing::Test {
protected:
    // Writes the project file and builds the command tree for each test, so a test starts with an
    // app in the "prod" environment and a client pointed at its own service.
    AppsRuns() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        env.set("NO_COLOR", "1");
        write_app("prod");
        runs.set_about("Inspect and cancel workflow runs");
        build_workflow_runs_subcommands(runs);
        // Comes last: `runs` is moved into the root, so whatever is added to it afterwards would
        // not be in the tree that is parsed.
        root.add_subcommand(std::move(runs));
    }

    // Replaces the file. With another environment than "prod" the commands refuse to run, which
    // the failure test uses.
    void write_app(const std::string& environment) {
        project.write("app.json",
                      R"({"version":"1","environment":")" + environment + R"(","workerId":")" + kWorker + "\"}");
    }

    // Parses `lmr runs <words>` and runs the chosen command in `on`; a usage
    // error comes back as its message.
    std::expected<Result<void>, std::string> run_in(CommandContext& on, std::vector<std::string> words) {
        // The group hangs directly under `lmr` here, so words start at the subcommand: {"list"} is
        // parsed as `lmr runs list`.
        words.insert(words.begin(), {"lmr", "runs"});
        auto outcome = cli::parse(root, words, env);
        if (auto* e = std::get_if<cli::UsageError>(&outcome)) {
            return std::unexpected(e->kind == cli::UsageError::Kind::DisplayHelp ? "<help>" : e->message);
        }
        // Help comes back through the error side as rendered text, so the help tests can use
        // usage() too.
        if (auto* help = std::get_if<cli::HelpRequest>(&outcome))
            return std::unexpected(cli::render_help(help->path, help->kind));
        const cli::Matches* leaf = &std::get<cli::Matches>(outcome);
        while (leaf->subcommand()) leaf = leaf->subcommand();
        cli::Action action = leaf->command().reader()(*leaf);
        // Asked after the reader has run, since reading is what can record a fault. A faulty read
        // is reported as text and its action is not called.
        if (leaf->fault()) return std::unexpected("fault: " + *leaf->fault());
        // An absolute path, so these tests do not depend on the current directory.
        on.project_file = project.path() / "app.json";
        return action(on);
    }
    // For words that parse: value() throws on a usage error, which fails the test.
    Result<void> run(std::vector<std::string> words) { return run_in(context, std::move(words)).value(); }
    // Only for words that the parser refuses or answers with help. Calling error() when the
    // command was run instead is undefined.
    std::string usage(std::vector<std::string> words) { return run_in(context, std::move(words)).error(); }

    // The i-th request to that path since the test began. at() throws if there were fewer, so a
    // request that was not sent fails the test.
    std::string body_of(const std::string& path, std::size_t i = 0) { return svc.requests_to(path).at(i).body; }

    // Order matters from here on: the sinks and env come before the consoles built from them, and
    // each console before its context.
    e2e::FakeService svc;
    testing::TempDir home;
    testing::TempDir project;
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
    // Human output needs standard output on a terminal.
    output::StringSink tty{true};
    // Shares `err` with the plain console; only standard output differs. A test that runs both has
    // to clear `err` in between, or it reads the text of both.
    output::Console human_console{tty, err, false, env};
    CommandContext human{human_console};
    cli::Command root{"lmr"};
    cli::Command runs{"runs"};
};

// Each refusal here comes from the parser or from help, so no reply is set up. Status names are
// matched by case: "Running" is refused where "running" is listed.
TEST_F(AppsRuns, Grammar) {
    EXPECT_EQ(usage({}), "<help>");
    EXPECT_EQ(usage({"list", "--status", "Running"}),
              "invalid value 'Running' for '--status <STATUS>'\n  [possible "
              "values: running, waiting, success, error, cancelled]");
    EXPECT_EQ(usage({"get", "nightly"}),
              "invalid value 'nightly' for '<RUN_ID>': Invalid workflow run ID "
              "`nightly`. Expected a UUID. Hint: Run `lmr "
              "apps workflows runs list` to look up the correct run ID.");
    EXPECT_EQ(usage({"logs", kRun, "--attempt", "x"}),
              "invalid value 'x' for '--attempt <ATTEMPT_RUN_ID>': Invalid "
              "attempt run ID `x`. Expected a UUID. Hint: Copy "
              "the attempt run ID from `lmr apps workflows runs get` or `runs "
              "logs` output.");
    // --follow excludes both JSON output and a fixed attempt; following prints text as it arrives
    // and moves on to newer attempts.
    EXPECT_EQ(usage({"logs", kRun, "-f", "--json"}), "the argument '--follow' cannot be used with '--json'");
    EXPECT_EQ(usage({"logs", kRun, "--attempt", kAttempt1, "--follow"}),
              "the argument '--follow' cannot be used with '--attempt "
              "<ATTEMPT_RUN_ID>'");
    EXPECT_EQ(usage({"cancel", kRun, "--json", "--plain"}), "the argument '--json' cannot be used with '--plain'");
    EXPECT_EQ(usage({"attempts"}), "the following required arguments were not provided:\n  <RUN_ID>");
    EXPECT_EQ(usage({"list", "--worker-id", "my-worker"}),
              "invalid value 'my-worker' for '--worker-id <WORKER_ID>': Invalid "
              "worker ID `my-worker`. Expected a UUID. "
              "Hint: Pass the worker ID, not the worker name. Run `lmr workers "
              "list` to look up the correct ID.");

    // Long help ends with the environment section (the workers one for
    // cancel), short help does not.
    std::string cancel_help = usage({"cancel", "--help"});
    // `cancel` names the workers config file in its help and not the apps one; `logs` below names
    // the apps one.
    EXPECT_NE(cancel_help.find("LUMORA_WORKERS_CONFIG_FILE"), std::string::npos);
    EXPECT_EQ(cancel_help.find("LUMORA_APPS_CONFIG_FILE"), std::string::npos);
    EXPECT_NE(cancel_help.find("The ID of the app (reads from the selected "
                               "workers config if omitted)"),
              std::string::npos);
    std::string logs_help = usage({"logs", "--help"});
    EXPECT_NE(logs_help.find("Status notices go to stderr in both modes.\n\n"), std::string::npos) << logs_help;
    EXPECT_NE(logs_help.find("LUMORA_APPS_CONFIG_FILE"), std::string::npos);
    EXPECT_EQ(usage({"logs", "-h"}).find("Environment Variables"), std::string::npos);
    EXPECT_EQ(usage({"list", "-h"}).find("Shared CLI arguments"), std::string::npos);
}

TEST_F(AppsRuns, ListSendsTheFiltersInOrder) {
    // The same empty page answers each request, so the bodies can be told apart only by their
    // index.
    svc.on("POST", kRunsPath, e2e::Reply::json(R"({"runs":[]})"));
    ASSERT_TRUE(run({"list"}));
    ASSERT_TRUE(run({"ls", "nightly", "--status", "waiting", "--page-size", "10", "--cursor", "c1"}));
    const std::string upper = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    ASSERT_TRUE(run({"list", "--worker-id", upper}));
    // Compared as text, so the order of the keys counts too. Without --page-size the client asks
    // for 100, and filters that were not given are left out instead of being sent empty.
    EXPECT_EQ(body_of(kRunsPath, 0), std::string(R"({"workerId":")") + kWorker + R"(","pageSize":100})");
    EXPECT_EQ(body_of(kRunsPath, 1),
              std::string(R"({"workerId":")") + kWorker +
                  R"(","workflowKey":"nightly","status":"waiting","pageSize":10,"cursor":"c1"})");
    // The typed worker ID takes the place of the one in app.json and is sent in the case it was
    // typed in.
    EXPECT_EQ(body_of(kRunsPath, 2), R"({"workerId":")" + upper + R"(","pageSize":100})");
    // An empty list: nothing at all in plain mode, only JSON's key with --json.
    EXPECT_EQ(out.text() + err.text(), "");
    ASSERT_TRUE(run({"list", "--json"}));
    EXPECT_EQ(out.text(), "{\n  \"runs\": []\n}\n");
    // For a reader at a terminal the notice goes to standard error, and not even a table heading
    // is printed to standard output.
    ASSERT_TRUE(run_in(human, {"list"}).value());
    EXPECT_EQ(tty.text(), "");
    EXPECT_EQ(err.text(), "No workflow runs found.\n");
}

TEST_F(AppsRuns, ListPrintsEachModeAndCachesTheIds) {
    // Still running, so it has no end time, which both the table and plain output show as "-".
    RunJson first{.run_id = kRun, .latest = kAttempt2, .key = "a", .status = "running", .ended = std::nullopt};
    RunJson second{
        .run_id = "22222222-2222-3333-4444-555555555555", .latest = kAttempt1, .key = "abcde", .status = "cancelled"};
    svc.on("POST", kRunsPath,
           e2e::Reply::json(R"({"runs":[)" + first.text() + "," + second.text() + R"(],"nextCursor":"next-1"})"));
    ASSERT_TRUE(run_in(human, {"list"}).value());
    // Columns are as wide as their longest entry, heading included: WORKFLOW, with 8 characters,
    // sets its column over "abcde", while "cancelled", with 9, widens the one under STATUS.
    EXPECT_EQ(tty.text(),
              "RUN ID                                WORKFLOW  STATUS     "
              "STARTED AT  ENDED AT\n"
              "11111111-2222-3333-4444-555555555555  a         running    "
              "2026-01-01T00:00:00Z  -\n"
              "22222222-2222-3333-4444-555555555555  abcde     cancelled  "
              "2026-01-01T00:00:00Z  2026-01-01T00:05:00Z\n");
    EXPECT_EQ(err.text(), "\nMore runs may be available. Use --cursor next-1 to continue.\n");

    err.clear();
    ASSERT_TRUE(run({"list", "--plain"}));
    // Plain output is the same rows joined by tabs, without heading or padding, so a field's
    // position is fixed for scripts.
    EXPECT_EQ(out.text(),
              "11111111-2222-3333-4444-555555555555\ta\trunning\t2026-01-01T00:"
              "00:00Z\t-\n"
              "22222222-2222-3333-4444-555555555555\tabcde\tcancelled\t2026-01-"
              "01T00:00:00Z\t2026-01-01T00:05:00Z\n");
    EXPECT_EQ(err.text(), "\nMore runs may be available. Use --cursor next-1 to continue.\n");

    out.clear();
    err.clear();
    ASSERT_TRUE(run({"list", "--json"}));
    auto printed = nlohmann::json::parse(out.text());
    EXPECT_EQ(printed["nextCursor"], "next-1");
    EXPECT_EQ(printed["runs"][1]["workflowKey"], "abcde");
    // JSON already carries nextCursor, so the hint about more runs is not repeated on standard
    // error.
    EXPECT_EQ(err.text(), "");
    // The newest run first, and its latest attempt, for completion.
    EXPECT_EQ(
        completions::load_app_ids(env, completions::AppsIdKind::WorkflowRunIds, config::Environment::Prod, kWorker),
        (std::vector<std::string>{kRun, "22222222-2222-3333-4444-555555555555"}));
    // The list was fetched three times above, yet each ID stands here once: adding an ID again
    // does not duplicate it.
    EXPECT_EQ(completions::load_app_ids(env, completions::AppsIdKind::WorkflowAttemptRunIds, config::Environment::Prod,
                                        kWorker),
              (std::vector<std::string>{kAttempt2, kAttempt1}));
}

TEST_F(AppsRuns, ServiceTextIsCleanedForTheTerminalOnly) {
    RunJson hostile{.key = "k\\u001b[31m", .status = "running"};
    svc.on("POST", kRunsPath, e2e::Reply::json(R"({"runs":[)" + hostile.text() + "]}"));
    ASSERT_TRUE(run_in(human, {"list"}).value());
    EXPECT_EQ(tty.text().find('\x1b'), std::string::npos);
    // Only the control character goes; the rest of the sequence stays behind as harmless visible
    // text.
    EXPECT_NE(tty.text().find("k[31m"), std::string::npos);
    ASSERT_TRUE(run({"list", "--plain"}));
    // Off a terminal the value is passed on byte for byte, so a script gets what the service sent.
    EXPECT_NE(out.text().find("\tk\x1b[31m\t"), std::string::npos);
}

TEST_F(AppsRuns, Attempts) {
    svc.on("POST", kAttemptsPath,
           e2e::Reply::json(
               R"({"runId":")" + std::string(kRun) + R"(","attempts":[{"attemptRunId":")" + kAttempt2 +
               R"(","attemptNumber":12,"status":"running","startedAt":"s2"},{"attemptRunId":")" + kAttempt1 +
               R"(","attemptNumber":1,"status":"error","startedAt":"s1","endedAt":"e1"}],"nextCursor":"c2"})"));
    ASSERT_TRUE(run({"attempts", kRun, "--page-size", "2"}));
    EXPECT_EQ(body_of(kAttemptsPath),
              std::string(R"({"workerId":")") + kWorker + R"(","runId":")" + kRun + R"(","pageSize":2})");
    // Plain output gives no cursor hint.
    EXPECT_EQ(out.text(), std::string("12\t") + kAttempt2 + "\trunning\ts2\t-\n1\t" + kAttempt1 + "\terror\ts1\te1\n");
    EXPECT_EQ(err.text(), "");

    ASSERT_TRUE(run_in(human, {"attempts", kRun}).value());
    // The first three columns are padded to their widest entry. The start time is not: "s2" is
    // followed by two blanks, although its heading has ten characters.
    EXPECT_EQ(tty.text(), std::string("ATTEMPT  ATTEMPT RUN ID                   "
                                      "     STATUS   STARTED AT  ENDED AT\n") +
                              "12       " + kAttempt2 + "  running  s2  -\n" + "1        " + kAttempt1 +
                              "  error    s1  e1\n");
    EXPECT_EQ(err.text(), "\nMore attempts are available. Use --cursor c2 to continue.\n");
    // Cached from the last listed to the first.
    EXPECT_EQ(completions::load_app_ids(env, completions::AppsIdKind::WorkflowAttemptRunIds, config::Environment::Prod,
                                        kWorker),
              (std::vector<std::string>{kAttempt1, kAttempt2}));

    // Registering the path again replaces the earlier reply.
    svc.on("POST", kAttemptsPath, e2e::Reply::json(R"({"runId":")" + std::string(kRun) + R"(","attempts":[]})"));
    err.clear();
    // On a terminal an empty list gives a notice in place of the table. `err` was cleared first,
    // so the cursor hint of the earlier run is not in the text compared.
    ASSERT_TRUE(run_in(human, {"attempts", kRun}).value());
    EXPECT_EQ(err.text(), "No attempts found for this run.\n");
}

TEST_F(AppsRuns, FailuresBeforeAndAfterTheRequest) {
    // A project file of another environment fails before anything is sent.
    write_app("dev");
    // The environment in the file is compared with the one in use, and the message names both.
    auto mismatch = run({"list"});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(),
              "app.json was created for the \"dev\" environment, but you are "
              "using \"prod\".");
    EXPECT_TRUE(mismatch.error().hint()->ends_with("then run `lmr apps deploy`."));

    // No worker ID anywhere.
    project.write("app.json", R"({"version":"1","environment":"prod"})");
    // Listing, cancelling and following share the step that finds the worker ID, so they fail
    // alike. `cancel` is given without --yes, which shows that the worker ID is missed before
    // confirmation is asked for.
    for (std::vector<std::string> words : {std::vector<std::string>{"list"}, {"cancel", kRun}, {"logs", kRun, "-f"}}) {
        auto missing = run(words);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message(),
                  "No worker ID found. Provide a worker ID or run from a directory "
                  "with app.json.");
        EXPECT_EQ(missing.error().hint(), "Run `lmr apps deploy` first, or provide a worker ID explicitly.");
        EXPECT_EQ(missing.error().exit_code(), 5);
    }
    // Covers the mismatch as well as the three missing IDs: none of them got as far as the
    // service.
    EXPECT_TRUE(svc.requests().empty());

    write_app("prod");
    struct Case {
        std::vector<std::string> words;
        std::string path;
        std::string message;
    };
    // Each command names its own response in the message, so the text says which call went wrong.
    const Case unreadable[] = {
        {{"list"}, kRunsPath, "Failed to parse list workflow runs response"},
        {{"attempts", kRun}, kAttemptsPath, "Failed to parse workflow run attempts response"},
        {{"cancel", kRun, "--yes"}, kCancelPath, "Failed to parse cancelled workflow run response"},
        {{"get", kRun}, kGetPath, "Failed to parse workflow run response"},
        {{"logs", kRun}, kLogsPath, "Failed to parse workflow run logs response"},
    };
    for (const Case& c : unreadable) {
        // Valid JSON that fits none of the five responses: `runs` is an object where the list
        // needs an array, and the others lack the keys they need.
        svc.on("POST", c.path, e2e::Reply::json(R"({"runs":{}})"));
        auto failed = run(c.words);
        ASSERT_FALSE(failed) << c.path;
        EXPECT_EQ(failed.error().message(), c.message);
        EXPECT_FALSE(failed.error().hint());
        EXPECT_EQ(failed.error().exit_code(), 5);
        // Takes the place of the unreadable reply on the same path. An HTTP refusal ends with the
        // same exit code as a reply that cannot be read.
        svc.on("POST", c.path, e2e::Reply::json(R"({"message":"worker is gone"})", 404));
        auto refused = run(c.words);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().exit_code(), 5);
    }
    // Checked once for the whole test: no failure above left anything on standard output.
    EXPECT_EQ(out.text(), "");
}

TEST_F(AppsRuns, GetShowsTheRunAndItsInputRequest) {
    // A waiting run that carries its input request. It has no end time, and its second attempt
    // shows that the number is read from the reply.
    RunJson waiting{
        .status = "waiting",
        .ended = std::nullopt,
        .attempt_number = 2,
        .input = R"({"name":"Approve","stepKey":"review","requestPageId":"ab-cd-ef","expiresAt":"2026-02-01"})"};
    svc.on("POST", kGetPath, e2e::Reply::json(R"({"run":)" + waiting.text() + "}"));
    ASSERT_TRUE(run_in(human, {"get", kRun}).value());
    EXPECT_EQ(body_of(kGetPath), std::string(R"({"workerId":")") + kWorker + R"(","runId":")" + kRun + "\"}");
    const std::string base = svc.base_url();
    // The page ID loses its dashes in the link, "ab-cd-ef" becoming /abcdef under the service's
    // base URL.
    EXPECT_EQ(tty.text(), std::string("Run ID          ") + kRun +
                              "\nWorkflow        nightly\nStatus          waiting\nStarted "
                              "at      2026-01-01T00:00:00Z\n"
                              "Ended at        -\nAttempt         2\nAttempt run ID  " +
                              kAttempt1 + "\nInput request   Approve (step review)\nAnswer at       " + base +
                              "/abcdef\nExpires at      2026-02-01\n");
    ASSERT_TRUE(run({"get", kRun}));
    // One line of eleven fields split by tabs, the last four from the input request: name, step,
    // link and expiry.
    EXPECT_EQ(out.text(), std::string(kRun) + "\tnightly\twaiting\t2026-01-01T00:00:00Z\t-\t2\t" + kAttempt1 +
                              "\tApprove\treview\t" + base + "/abcdef\t2026-02-01\n");
    out.clear();
    ASSERT_TRUE(run({"get", kRun, "--json"}));
    EXPECT_EQ(nlohmann::json::parse(out.text())["run"]["workflowInputRequest"]["stepKey"], "review");

    // An empty request is pending; a number is no page ID.
    struct Case {
        std::string input;
        std::string lines;
    };
    // The heading is the name, else the step, else "pending". In the second case the number 7 is
    // passed over and the block ID "d-1" gives the link /d1. Without a usable ID the "Answer at"
    // line is left out, and an array reads like an empty request.
    const Case cases[] = {
        {"{}", "Input request   pending\nExpires at      -\n"},
        {R"({"stepKey":"s","requestPageId":7,"databaseBlockId":"d-1"})",
         "Input request   step s\nAnswer at       " + base + "/d1\nExpires at      -\n"},
        {R"({"name":"n"})", "Input request   n\nExpires at      -\n"},
        {"[1]", "Input request   pending\nExpires at      -\n"},
    };
    for (const Case& c : cases) {
        // Changes only the input request of the run above, so the ends of the outputs differ for
        // that reason alone.
        waiting.input = c.input;
        svc.on("POST", kGetPath, e2e::Reply::json(R"({"run":)" + waiting.text() + "}"));
        tty.clear();
        ASSERT_TRUE(run_in(human, {"get", kRun}).value());
        EXPECT_TRUE(tty.text().ends_with(c.lines)) << tty.text();
    }
}

TEST_F(AppsRuns, TheRequestedAttemptMustComeBack) {
    // The reply holds no attemptRunId, only latestAttemptRunId.
    RunJson latest{.attempt = std::nullopt};
    svc.on("POST", kGetPath, e2e::Reply::json(R"({"run":)" + latest.text() + "}"));
    ASSERT_TRUE(run({"get", kRun}));
    // With no attempt asked for, the latest attempt's ID fills the column. The four dashes are the
    // fields of the input request this run does not have.
    EXPECT_NE(out.text().find(std::string("\t") + kAttempt1 + "\t-\t-\t-\t-\n"), std::string::npos);
    // The same reply is now an error: it does not say that it is about attempt 2, and showing it
    // would pass off another attempt's data as the one asked for.
    auto other = run({"get", kRun, "--attempt", kAttempt2});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), std::string("The server did not return attempt `") + kAttempt2 + "`.");
    EXPECT_EQ(other.error().hint(),
              "This Lumora environment may not support `--attempt` yet. Retry "
              "without it to read the latest attempt.");
    EXPECT_EQ(other.error().exit_code(), 5);
    // The attempt was in the request, so the refusal rests on the reply and is not made
    // beforehand.
    EXPECT_EQ(body_of(kGetPath, 1), std::string(R"({"workerId":")") + kWorker + R"(","runId":")" + kRun +
                                        R"(","attemptRunId":")" + kAttempt2 + "\"}");

    // The logs name attempt 1, so asking for attempt 2 fails in the same way. The next call asks
    // for attempt 1 and is accepted.
    svc.on("POST", kLogsPath, e2e::Reply::json(logs_json(kAttempt1, 1, "x", "complete")));
    EXPECT_FALSE(run({"logs", kRun, "--attempt", kAttempt2}));
    // Upper-case input is read as the lower-case ID the service returns.
    ASSERT_TRUE(run({"logs", kRun, "--attempt", "AAAAAAAA-0000-0000-0000-000000000001", "--json"}));
}

// Log text as a worker may write it: an OSC title, an OSC clipboard write, a
// screen clear and a C1 CSI between words; and the same without its control
// characters, as a terminal gets it.
const std::string kHostileLog = "one\x1b]0;title\x07\ntwo\x1b]52;c;aGk=\x07 \x1b[2J\xc2\x9b" "31mred\tend";
// ESC, BEL and the two-byte C1 character are gone, while the line feed and the tab stay, as they
// are part of ordinary text.
const std::string kCleanLog = "one]0;title\ntwo]52;c;aGk= [2J31mred\tend";

TEST_F(AppsRuns, LogsInEachMode) {
    svc.on("POST", kLogsPath, e2e::Reply::json(logs_json(kAttempt2, 2, kHostileLog, "complete")));
    ASSERT_TRUE(run({"logs", kRun}));
    // Byte for byte, with no line feed added.
    EXPECT_EQ(out.text(), kHostileLog);
    ASSERT_TRUE(run_in(human, {"logs", kRun}).value());
    // The heading with the attempt's number and ID appears only in human output, ahead of the
    // cleaned text.
    EXPECT_EQ(tty.text(), std::string("== Attempt 2 (") + kAttempt2 + ") ==\n" + kCleanLog);
    tty.clear();
    // --plain on a terminal drops the heading but still cleans the text; cleaning depends on where
    // the output goes, not on the mode.
    ASSERT_TRUE(run_in(human, {"logs", kRun, "--plain"}).value());
    EXPECT_EQ(tty.text(), kCleanLog);
    tty.clear();
    // JSON on a terminal escapes the C1 control as it does ESC; it reads back the same.
    ASSERT_TRUE(run_in(human, {"logs", kRun, "--json"}).value());
    EXPECT_NE(tty.text().find(R"(\u001b[2J\u009b31m)"), std::string::npos) << tty.text();
    EXPECT_EQ(nlohmann::json::parse(tty.text())["logs"], kHostileLog);
    out.clear();
    ASSERT_TRUE(run({"logs", kRun, "--json"}));
    // Off a terminal the C1 character stays as its two UTF-8 bytes, while ESC is escaped because
    // JSON demands it below U+0020. The literal is split after \x9b because a hex escape would
    // otherwise take in the digits "31" as well.
    EXPECT_NE(out.text().find("\\u001b[2J\xc2\x9b" "31m"), std::string::npos) << out.text();
    auto printed = nlohmann::json::parse(out.text());
    EXPECT_EQ(printed["logs"], kHostileLog);
    EXPECT_EQ(printed["logObjectStatus"], "complete");
    EXPECT_EQ(printed["attemptNumber"], 2);
    EXPECT_EQ(completions::load_app_ids(env, completions::AppsIdKind::WorkflowAttemptRunIds, config::Environment::Prod,
                                        kWorker),
              (std::vector<std::string>{kAttempt2}));
}

TEST_F(AppsRuns, FollowCleansTheTextForATerminalOnly) {
    // Gives the service client that follow_run_logs needs, as the test calls that function
    // directly and not through a command line.
    auto app = connect_app(context, std::string(kWorker));
    ASSERT_TRUE(app);
    for (bool terminal : {false, true}) {
        // One reply of each kind is enough: the log is complete and the default run is finished
        // with attempt 1 as its latest, so following ends after the first round.
        svc.on_sequence("POST", kLogsPath, {e2e::Reply::json(logs_json(kAttempt1, 1, kHostileLog, "complete"))});
        svc.on_sequence("POST", kGetPath, {e2e::Reply::json(R"({"run":)" + RunJson{}.text() + "}")});
        output::StringSink sink{terminal};
        output::Console on{sink, err, false, env};
        // The pause function returns at once, so the test does not wait. `false` leaves the
        // attempt headings out.
        ASSERT_TRUE(follow_run_logs(on, app->service.client, kWorker, kRun, false, [](std::chrono::milliseconds) {}));
        EXPECT_EQ(sink.text(), terminal ? kCleanLog : kHostileLog) << terminal;
    }
}

TEST_F(AppsRuns, FollowPrintsOnlyWhatIsNewUntilTheRunEnds) {
    const std::string text1 = "line1\nline2";
    // Nine log replies for nine rounds. The first is still streaming, five repeat the same text as
    // complete, then attempt 2 starts with "second", is replaced by the shorter "sec", and repeats
    // it.
    std::vector<e2e::Reply> logs = {e2e::Reply::json(logs_json(kAttempt1, 1, text1, "streaming"))};
    for (int i = 0; i < 5; ++i) logs.push_back(e2e::Reply::json(logs_json(kAttempt1, 1, text1, "complete")));
    logs.push_back(e2e::Reply::json(logs_json(kAttempt2, 2, "second", "complete")));
    logs.push_back(e2e::Reply::json(logs_json(kAttempt2, 2, "sec", "complete")));
    logs.push_back(e2e::Reply::json(logs_json(kAttempt2, 2, "sec", "complete")));
    // Builds one status reply. The attempt it calls the latest decides whether its status may end
    // the following.
    auto run_reply = [](std::string latest, std::string status) {
        return e2e::Reply::json(R"({"run":)" +
                                RunJson{.latest = std::move(latest), .status = std::move(status)}.text() + "}");
    };
    // Eight replies for the rounds whose log is complete. The sixth goes with attempt 2's first
    // text, and the last one ends the run with an error.
    std::vector<e2e::Reply> runs_replies;
    for (int i = 0; i < 5; ++i) runs_replies.push_back(run_reply(kAttempt1, "waiting"));
    runs_replies.push_back(run_reply(kAttempt2, "running"));
    // Another attempt is already the latest: these logs say nothing of the end.
    runs_replies.push_back(run_reply("aaaaaaaa-0000-0000-0000-000000000003", "success"));
    runs_replies.push_back(run_reply(kAttempt2, "error"));

    struct Case {
        bool headers;
        std::string printed;
    };
    // "line2" has no line feed, so one is put in before the second heading; without headings
    // nothing is added and the texts run together. "second" shrinking to "sec" makes the new text
    // print again from its start, hence "secondsec".
    const Case cases[] = {
        {true, "== Attempt 1 (" + std::string(kAttempt1) + ") ==\nline1\nline2\n== Attempt 2 (" + kAttempt2 +
                   ") ==\nsecondsec"},
        {false, "line1\nline2secondsec"},
    };
    for (const Case& c : cases) {
        // Sequences are used up as they are read, so each case loads them anew. The fake service
        // keeps counting requests, which is why the numbers before the run are noted next.
        svc.on_sequence("POST", kLogsPath, logs);
        svc.on_sequence("POST", kGetPath, runs_replies);
        const std::size_t logs_before = svc.requests_to(kLogsPath).size();
        const std::size_t runs_before = svc.requests_to(kGetPath).size();
        out.clear();
        err.clear();
        auto app = connect_app(context, std::string(kWorker));
        ASSERT_TRUE(app);
        std::vector<long> pauses;
        // Records the pause instead of taking it, so that the back-off can be checked without
        // delay.
        auto sleep = [&](std::chrono::milliseconds pause) { pauses.push_back(static_cast<long>(pause.count())); };
        ASSERT_TRUE(follow_run_logs(console, app->service.client, kWorker, kRun, c.headers, sleep));
        EXPECT_EQ(out.text(), c.printed);
        // Five replies said "waiting", but the notice is given once. Notices go to standard error,
        // apart from the log text. The call itself succeeds although the run ended in an error.
        EXPECT_EQ(err.text(), std::string("Run ") + kRun +
                                  " is waiting for input, an event, or a timer; "
                                  "still following.\nRun " +
                                  kRun + " finished with status error.\n");
        // Eight pauses between nine rounds. A round with new text waits 500 ms; each one without
        // doubles the pause, 1000, 2000, 4000, and the next would be 8000 but stops at 5000.
        // Attempt 2's text sets it back to 500, and so does the reprinted "sec".
        EXPECT_EQ(pauses, (std::vector<long>{500, 1000, 2000, 4000, 5000, 5000, 500, 500}));
        auto log_requests = svc.requests_to(kLogsPath);
        EXPECT_EQ(log_requests.size() - logs_before, 9u);
        // Following names no attempt in its request, so the service can answer with a newer one
        // when it appears.
        EXPECT_EQ(log_requests.back().body,
                  std::string(R"({"workerId":")") + kWorker + R"(","runId":")" + kRun + "\"}");
        // No run request while the log still streams.
        EXPECT_EQ(svc.requests_to(kGetPath).size() - runs_before, 8u);
    }
}

TEST(LogChunks, NextChunkByByteOffset) {
    // Attempt number 1 is fixed here, so the headings below say "Attempt 1" whatever the attempt's
    // ID.
    auto reply = [](std::string attempt, std::string logs) {
        return records::GetWorkflowRunLogsResponse{kRun, std::move(attempt), 1, std::move(logs), "complete"};
    };
    LogFollowState state;
    // The first text is new as a whole. It is 3 bytes long, as the accented letter takes two, and
    // the state counts bytes.
    EXPECT_EQ(next_log_chunk(state, reply("a1", "h\xC3\xA9")), "h\xC3\xA9");
    EXPECT_TRUE(state.needs_line_feed);
    // The same text again: 3 bytes are printed already, so nothing is left.
    EXPECT_EQ(next_log_chunk(state, reply("a1", "h\xC3\xA9")), "");
    // Continues at byte 3 and prints the last four. The printed length is now 7, and since the
    // text ends in a line feed, none is owed before a heading.
    EXPECT_EQ(next_log_chunk(state, reply("a1", "h\xC3\xA9llo\n")), "llo\n");
    EXPECT_FALSE(state.needs_line_feed);
    // The printed length now splits a character of a replaced text.
    EXPECT_EQ(next_log_chunk(state, reply("a1", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x")),
              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x");
    // The 9 bytes printed so far are more than the new text holds, so the count starts again from
    // 0. The flag still stands for the "x" that was last printed.
    EXPECT_EQ(next_log_chunk(state, reply("a1", "")), "");
    EXPECT_EQ(state.printed_length, 0u);
    EXPECT_TRUE(state.needs_line_feed);  // an empty chunk leaves the flag

    // A second state with headings on, since the state carries what was printed from call to call.
    LogFollowState headed;
    headed.show_headers = true;
    EXPECT_EQ(next_log_chunk(headed, reply("a1", "x\n")), "== Attempt 1 (a1) ==\nx\n");
    // A new attempt gets its heading even before it has any text. "x\n" ended its line, so no
    // extra line feed comes first.
    EXPECT_EQ(next_log_chunk(headed, reply("a2", "")), "== Attempt 1 (a2) ==\n");
    EXPECT_EQ(next_log_chunk(headed, reply("a2", "y")), "y");
    // "y" left its line open, so a line feed is put before the next heading. The call above shows
    // that the heading is not repeated within an attempt.
    EXPECT_EQ(next_log_chunk(headed, reply("a3", "z")), "\n== Attempt 1 (a3) ==\nz");
}

TEST_F(AppsRuns, CancelAsksFirstOnATerminal) {
    // The service's answer to a successful cancel; it is set up from the start, so the empty
    // request lists below mean that nothing was asked.
    RunJson cancelled{.status = "cancelled"};
    svc.on("POST", kCancelPath, e2e::Reply::json(R"({"run":)" + cancelled.text() + R"(,"alreadyFinished":false})"));

    // Off a terminal, --yes is needed and nothing is sent.
    auto refused = run({"cancel", kRun});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), std::string("Cancelling workflow run ") + kRun + " requires confirmation.");
    EXPECT_EQ(refused.error().hint(),
              "Use --yes to cancel without confirmation "
              "in a non-interactive environment.");
    EXPECT_EQ(refused.error().exit_code(), 1);
    EXPECT_TRUE(svc.requests_to(kCancelPath).empty());

    // A console on which the command may ask: both sinks are terminals and its interactive flag is
    // true, where the fixture's consoles pass false.
    output::StringSink terminal_err{true};
    output::Console asking{tty, terminal_err, true, env};
    CommandContext interactive{asking};
    std::vector<std::string> questions;
    bool answer = false;
    // Records the question with its default, so the check below also shows that Enter means no.
    // `answer` is taken by reference and can be changed between runs.
    interactive.confirm = [&](const platform::ConfirmPrompt& prompt) -> Step<bool> {
        questions.push_back(prompt.prompt + (prompt.default_yes ? " [Y/n]" : " [y/N]"));
        return answer;
    };
    // Answering no is not a failure: the command succeeds, prints nothing and sends no request.
    ASSERT_TRUE(run_in(interactive, {"cancel", kRun}).value());
    EXPECT_EQ(questions, (std::vector<std::string>{std::string("Cancel workflow run ") + kRun + "? [y/N]"}));
    EXPECT_EQ(tty.text() + terminal_err.text(), "");
    EXPECT_TRUE(svc.requests_to(kCancelPath).empty());

    answer = true;
    ASSERT_TRUE(run_in(interactive, {"cancel", kRun}).value());
    // The first request recorded on this path, so the refused and declined runs before it sent
    // none.
    EXPECT_EQ(body_of(kCancelPath), std::string(R"({"workerId":")") + kWorker + R"(","runId":")" + kRun + "\"}");
    // The three bytes are the UTF-8 form of the check mark U+2714. The success line goes to
    // standard error, leaving standard output for data.
    EXPECT_EQ(terminal_err.text(), std::string("\xE2\x9C\x94 Cancelled workflow run ") + kRun + "\n");

    // A prompt that cannot be read is an error, unlike a no: the command fails with a message of
    // its own instead of cancelling or quietly giving up.
    interactive.confirm = [](const platform::ConfirmPrompt&) -> Step<bool> {
        return std::unexpected(Cause("Quit not allowed in this case"));
    };
    auto quit = run_in(interactive, {"cancel", kRun}).value();
    ASSERT_FALSE(quit);
    EXPECT_EQ(quit.error().message(), "Failed to read confirmation");
    EXPECT_EQ(quit.error().exit_code(), 1);
}

TEST_F(AppsRuns, CancelReportsTheOutcome) {
    struct Case {
        std::string status;
        bool already;
        std::string human;
    };
    // The `already` flag turns the success line into a warning, and the status then picks the
    // wording: a cancelled run "was already cancelled", any other names its status. The command
    // succeeds in all three cases.
    const Case cases[] = {
        {"cancelled", false, std::string("\xE2\x9C\x94 Cancelled workflow run ") + kRun + "\n"},
        {"cancelled", true, std::string("warning: Workflow run ") + kRun + " was already cancelled\n"},
        {"success", true, std::string("warning: Workflow run ") + kRun + " already finished with status success\n"},
    };
    for (const Case& c : cases) {
        RunJson finished{.status = c.status};
        svc.on("POST", kCancelPath,
               e2e::Reply::json(R"({"run":)" + finished.text() + R"(,"alreadyFinished":)" +
                                (c.already ? "true" : "false") + "}"));
        // The sinks keep their text from case to case, so each is cleared before the run whose
        // text is compared.
        err.clear();
        ASSERT_TRUE(run_in(human, {"cancel", kRun, "--yes"}).value());
        EXPECT_EQ(err.text(), c.human);
        out.clear();
        ASSERT_TRUE(run({"cancel", kRun, "--yes"}));
        // Plain output is only the run ID and its status; it does not show whether the run had
        // ended before, which the JSON below does.
        EXPECT_EQ(out.text(), std::string(kRun) + "\t" + c.status + "\n");
        out.clear();
        ASSERT_TRUE(run({"cancel", kRun, "--yes", "--json"}));
        auto printed = nlohmann::json::parse(out.text());
        EXPECT_EQ(printed["alreadyFinished"], c.already);
        EXPECT_EQ(printed["run"]["status"], c.status);
    }
    // After three human runs standard output is still empty: what a person reads about a cancel
    // goes to standard error alone.
    EXPECT_EQ(tty.text(), "");
}

}  // namespace
}  // namespace lmr::commands::apps

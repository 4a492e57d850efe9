// The `apps workflows` handlers in process: a string console, the fake
// service named by LUMORA_BASE_URL with LUMORA_API_TOKEN and
// LUMORA_WORKSPACE_ID set, an app.json of the test's own, and for the wait
// a scripted clock whose pauses only move its own time.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli/parser.hpp"
#include "commands/apps/link.hpp"
#include "commands/apps/workflows/trigger.hpp"
#include "commands/apps/workflows/workflow_output.hpp"
#include "commands/apps/workflows/workflows.hpp"
#include "completions/id_caches.hpp"
#include "records/value_access.hpp"
#include "support/compact_values.hpp"
#include "fake_service.hpp"
#include "main/startup.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::apps {
namespace {

using namespace std::chrono_literals;
using e2e::Reply;

// Has to be shaped like a UUID: commands that take the worker ID from app.json refuse anything
// else, as the `my-app` case below shows.
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kRun[] = "11111111-2222-3333-4444-555555555555";
constexpr char kRunPath[] = "/api/v3/workersGetWorkflowRun";

// Builds the answer to one poll of the run. `extra` is spliced in as raw text after
// `attemptNumber`, still inside the `run` object, so it must start with a comma, as in
// `,"attemptRunId":"att-1"`. Nothing is escaped, and a missing comma makes the reply invalid JSON.
std::string run_reply(std::string_view status, std::string_view extra = {}) {
    return std::string(R"({"run":{"runId":")") + kRun + R"(","latestAttemptRunId":"att-2","workflowKey":"k","status":")" +
           std::string(status) + R"(","startedAt":"2026-01-01T00:00:00Z","attemptNumber":2)" + std::string(extra) + "}}";
}

// Members are built in declaration order, and `console` takes references or values from `out`,
// `err` and `env`, while `context` takes `console`. Moving `console` or `context` above what they
// are built from would hand them objects that don't exist yet.
class AppsWorkflows : public ::testing::Test {
protected:
    AppsWorkflows() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        // Keeps colour codes out of the output, which the tests compare character by character.
        env.set("NO_COLOR", "1");
        context.project_file = project.path() / "app.json";
        // The `prod` here has to agree with the environment the commands use when none is chosen.
        // With `dev` in its place the environment check refuses the command, which one test below
        // relies on.
        project.write("app.json", std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
        // The default answer to a trigger, so that tests about waiting need to script nothing but
        // the polls. A later `on_operation` for the same name replaces it.
        svc.on_operation("workersRunCapability", Reply::json(std::string(R"({"result":{"status":"running","runId":")") + kRun + "\"}}"));
    }

    // `i` counts the requests to this path alone, from 0 in the order they arrived, whatever else
    // was sent in between. If too few were made, `at` throws and the test fails there instead of
    // reading past the end.
    std::string body_of(const std::string& path, std::size_t i = 0) { return svc.requests_to(path).at(i).body; }

    // Runs `lmr apps <args>` through the tree (environment check included).
    Result<void> run_line(std::vector<std::string> args) {
        // Static, so the tree is built on the first call and shared by later ones. It is made with
        // the `apps` experiment on, since the lines run here all start with `lmr apps`.
        static const cli::Command root = main::adjust_command_tree_for_experiments(config::ExperimentSet{"apps"});
        // Callers pass what follows `lmr apps`: {"workflows", "get", "k"} is parsed as `lmr apps
        // workflows get k`.
        args.insert(args.begin(), {"lmr", "apps"});
        auto outcome = cli::parse(root, args, env);
        // `leaf` points into `outcome`, which therefore has to stay alive until the command has
        // run. A line that doesn't parse to matches makes `std::get` throw, so a mistyped line
        // shows up as a failed test.
        const cli::Matches* leaf = &std::get<cli::Matches>(outcome);
        while (leaf->subcommand()) leaf = leaf->subcommand();
        // Two calls in one: the reader turns the parsed matches into something runnable, which is
        // then run on the fixture's context. Going this way, not straight to a `run_workflows_*`
        // function, is what brings in the environment check.
        return leaf->command().reader()(*leaf)(context);
    }

    // Pauses are recorded and only move the clock.
    WaitClock scripted_clock() {
        // Both lambdas hold `this`, so the clock must not outlive the fixture. Clocks from
        // separate calls share `now` and `sleeps`: time carries on from the previous wait, and a
        // test that checks the pauses of a second wait has to clear `sleeps` first.
        return WaitClock{[this] { return now; }, [this](SteadyClock::duration d) {
                             sleeps.push_back(d);
                             now += d;
                         }};
    }

    e2e::FakeService svc;
    // Two separate directories: `home` stands for LUMORA_HOME, where the link test puts
    // workspaces.json, and `project` holds app.json.
    testing::TempDir home;
    testing::TempDir project;
    MapEnv env;
    // Built without an argument, these sinks get the tab-separated form for scripts. Tests that
    // want the tables and notes for people make their own `StringSink tty{true}`.
    output::StringSink out, err;
    output::Console console{out, err, true, env};
    // Works on `console` itself, so a test can change `console.stdin_terminal` or
    // `console.read_stdin` later and the next command run on `context` sees it.
    CommandContext context{console};
    SteadyClock::time_point now = SteadyClock::now();
    std::vector<SteadyClock::duration> sleeps;
};

// --- list and get -------------------------------------------------------

constexpr char kCapabilities[] = R"({"capabilities":[
  {"_tag":"sync","key":"s1","state":null},
  {"_tag":"workflow","key":"a","workflowData":{"name":"X","description":"","triggerTypes":["manual","schedule"],
    "manualInputSchema":{"type":"object","properties":{
      "b":{"type":"string","enum":["x",1,null],"description":"Pick one"},
      "a":{"type":"array","items":{"type":["string","null"]}}},"required":["b"]}}},
  {"_tag":"workflow","key":"daily-report","workflowData":{"disabled":true,"name":"Report","description":"Every day",
    "triggerTypes":["schedule"],"connections":[{"id":"c"}]}}]})";

// The service returns capabilities of several kinds and the list keeps those tagged `workflow`, so
// `s1` must not appear in any of the three forms.
TEST_F(AppsWorkflows, ListInEachMode) {
    svc.on_operation("workersListCapabilities", Reply::json(kCapabilities));
    ASSERT_TRUE(run_workflows_list(context, {}));
    // The last two columns are "can be run by hand" and "paused". `a` has `manual` among its
    // triggers and no `disabled` field, giving true and false; `daily-report` has just `schedule`
    // and `disabled` set, giving false and true.
    EXPECT_EQ(out.text(), "a\tX\tmanual,schedule\ttrue\tfalse\ndaily-report\tReport\tschedule\tfalse\ttrue\n");
    EXPECT_EQ(body_of("/api/v3/workersListCapabilities"), std::string(R"({"workerId":")") + kWorker + "\"}");

    output::StringSink tty{true};
    output::Console human{tty, err, true, env};
    CommandContext on_terminal{human};
    // A new context doesn't know the test's app.json, so the path has to be copied over for the
    // worker ID to be found.
    on_terminal.project_file = context.project_file;
    ASSERT_TRUE(run_workflows_list(on_terminal, {}));
    // Columns are as wide as their longest cell plus two spaces: `daily-report` has 12 characters,
    // so NAME starts at column 14, counted from 0. The last column gets no padding, so no line
    // ends in spaces.
    EXPECT_EQ(tty.text(),
              "KEY           NAME    MANUAL  PAUSED  TRIGGERS\n"
              "a             X       yes     no      manual, schedule\n"
              "daily-report  Report  no      yes     schedule\n");

    out.clear();
    ASSERT_TRUE(run_workflows_list(context, {.json = true}));
    // The ordered JSON type keeps the fields as printed, so comparing the dump also pins their
    // order. The service's `disabled` comes out as `paused`, right after the key.
    auto listed = nlohmann::ordered_json::parse(out.text());
    EXPECT_EQ(listed[1].dump(), R"({"key":"daily-report","paused":true,"name":"Report","description":"Every day",)"
                                R"("triggerTypes":["schedule"],"connections":[{"id":"c"}]})");
    EXPECT_EQ(listed[0]["manualInputSchema"]["required"], nlohmann::ordered_json::array({"b"}));

    // The keys, and those that can be run by hand, for completion.
    EXPECT_EQ(completions::load_app_ids(env, completions::AppsIdKind::WorkflowKeys, config::Environment::Prod, kWorker),
              (std::vector<std::string>{"a", "daily-report"}));
    EXPECT_EQ(completions::load_app_ids(env, completions::AppsIdKind::ManualWorkflowKeys, config::Environment::Prod, kWorker),
              std::vector<std::string>{"a"});
}

// An empty list differs by mode: a terminal gets a note on the error stream and nothing on
// standard output, a script gets nothing at all, and JSON still gives a valid empty array.
TEST_F(AppsWorkflows, ListWithoutWorkflows) {
    svc.on_operation("workersListCapabilities", Reply::json(R"({"capabilities":[{"_tag":"sync","key":"s1"}]})"));
    output::StringSink tty{true};
    output::Console human{tty, err, true, env};
    CommandContext on_terminal{human};
    on_terminal.project_file = context.project_file;
    ASSERT_TRUE(run_workflows_list(on_terminal, {}));
    EXPECT_EQ(tty.text(), "");
    EXPECT_EQ(err.text(), "No workflows found for this app.\n");
    // `err` is shared by the terminal console and the fixture's own, so the note above would
    // otherwise be counted against the next run.
    err.clear();
    ASSERT_TRUE(run_workflows_list(context, {}));
    EXPECT_EQ(out.text() + err.text(), "");
    ASSERT_TRUE(run_workflows_list(context, {.json = true}));
    EXPECT_EQ(out.text(), "[]\n");
}

TEST_F(AppsWorkflows, GetShowsTheManualInput) {
    svc.on_operation("workersListCapabilities", Reply::json(kCapabilities));
    output::StringSink tty{true};
    output::Console human{tty, err, true, env};
    CommandContext on_terminal{human};
    on_terminal.project_file = context.project_file;
    ASSERT_TRUE(run_workflows_get(on_terminal, {.workflow_key = "a"}));
    // Fields come out by name, not in schema order, where `b` is first. An `enum` takes the place
    // of the type, so `b` shows `x|1|null` although it is declared a string; an array shows its
    // item type followed by `[]`. The empty workflow description becomes `-`, while a field
    // without one leaves its cell empty with no trailing spaces.
    EXPECT_EQ(tty.text(),
              "Key          a\n"
              "Name         X\n"
              "Description  -\n"
              "Triggers     manual, schedule\n"
              "\n"
              "MANUAL INPUT\n"
              "FIELD  TYPE           REQUIRED  DESCRIPTION\n"
              "a      string|null[]  no\n"
              "b      x|1|null       yes       Pick one\n");
    tty.clear();
    ASSERT_TRUE(run_workflows_get(on_terminal, {.workflow_key = "daily-report"}));
    EXPECT_EQ(tty.text(),
              "Key          daily-report\nName         Report\nDescription  Every day\nTriggers     schedule\n"
              "Manual input not manually triggerable\n");

    ASSERT_TRUE(run_workflows_get(context, {.workflow_key = "a"}));
    EXPECT_EQ(out.text(), "a\tX\tmanual,schedule\ttrue\n");
    out.clear();
    ASSERT_TRUE(run_workflows_get(context, {.workflow_key = "daily-report", .json = true}));
    EXPECT_EQ(out.text(),
              "{\n  \"key\": \"daily-report\",\n  \"name\": \"Report\",\n  \"description\": \"Every day\",\n  \"triggerTypes\": [\n"
              "    \"schedule\"\n  ],\n  \"connections\": [\n    {\n      \"id\": \"c\"\n    }\n  ]\n}\n");
}

TEST_F(AppsWorkflows, GetOfAnUnknownKeyStillCachesTheKeys) {
    svc.on_operation("workersListCapabilities", Reply::json(kCapabilities));
    auto missing = run_workflows_get(context, {.workflow_key = "nope"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No workflow 'nope' found for this app.");
    EXPECT_EQ(missing.error().hint(), "Run `lmr apps workflows list` to see deployed workflow keys.");
    EXPECT_EQ(missing.error().exit_code(), 2);
    // Both keys are stored although the command failed, so the keys have to be saved before the
    // lookup gives up. Completion can then offer the right key after a typo.
    EXPECT_EQ(completions::load_app_ids(env, completions::AppsIdKind::WorkflowKeys, config::Environment::Prod, kWorker).size(), 2u);
}

TEST(AppsWorkflowOutput, SchemaTypesAndEmptyInputs) {
    struct Case {
        std::string schema;
        std::string type;
    };
    // An `enum` wins over `type`, with strings shown bare and other values as JSON text. Nested
    // arrays add one `[]` per level after the whole item type, without brackets around
    // alternatives. In a list of types, entries that aren't strings, such as 3, are dropped. A
    // schema with no type, or one that isn't an object, gives `any`.
    std::vector<Case> cases = {
        {R"({"type":"string"})", "string"},
        {R"({"type":"array"})", "any[]"},
        {R"({"type":"array","items":{"type":"array","items":{"enum":[true,"a b"]}}})", "true|a b[][]"},
        {R"({"enum":[1.5,{"k":1}],"type":"number"})", "1.5|{\"k\":1}"},
        {R"({"type":["integer",3,"null"]})", "integer|null"},
        {R"({"description":"no type"})", "any"},
        {R"("loose")", "any"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_schema_type(records::value_from_text(c.schema).root()), c.type) << c.schema;

    WorkflowEntry entry;
    entry.key = "k";
    entry.summary.name = "N";
    entry.summary.description = "d";
    entry.summary.manual_input_schema = records::value_from_text(R"({"type":"object","properties":{}})");
    // The entry has no trigger types, so that label keeps its padding and nothing follows it. A
    // schema without fields still prints `none`, not `not manually triggerable`.
    EXPECT_TRUE(print_workflow(entry).ends_with("Triggers     \nManual input none\n"));
    // `properties` should be an object; an array there counts as no fields and must not break the
    // printing.
    entry.summary.manual_input_schema = records::value_from_text(R"({"type":"object","properties":[1]})");
    EXPECT_TRUE(print_workflow(entry).ends_with("Manual input none\n"));
}

// --- pause and resume -----------------------------------------------------

TEST_F(AppsWorkflows, PauseAndResume) {
    // The same reply, with `disabled` true, answers the resume calls too, and they succeed all the
    // same. What tells pause from resume here is therefore the request body, checked for each of
    // the first two calls.
    svc.on_operation("workersUpdateCapabilityDisabled",
                     Reply::json(R"({"capability":{"_tag":"workflow","key":"k","disabled":true}})"));
    ASSERT_TRUE(run_workflows_pause(context, {.workflow_key = "k", .json = true}));
    EXPECT_EQ(out.text(), "{\n  \"key\": \"k\",\n  \"paused\": true\n}\n");
    EXPECT_EQ(body_of("/api/v3/workersUpdateCapabilityDisabled"),
              std::string(R"({"workerId":")") + kWorker + R"(","capabilityKey":"k","capabilityType":"workflow","disabled":true})");
    out.clear();
    ASSERT_TRUE(run_workflows_resume(context, {.workflow_key = "k"}));
    EXPECT_EQ(out.text(), "k\n");
    EXPECT_EQ(nlohmann::json::parse(body_of("/api/v3/workersUpdateCapabilityDisabled", 1))["disabled"], false);

    output::StringSink tty{true};
    output::Console human{tty, err, true, env};
    CommandContext on_terminal{human};
    on_terminal.project_file = context.project_file;
    ASSERT_TRUE(run_workflows_resume(on_terminal, {.workflow_key = "k"}));
    // On a terminal the confirmation goes to the error stream and standard output stays empty; a
    // script gets the bare key on standard output instead.
    EXPECT_EQ(tty.text(), "");
    EXPECT_EQ(err.text(), "✔ Resumed workflow 'k'\n");

    svc.on_operation("workersUpdateCapabilityDisabled", Reply::json(R"({"error":"nope"})", 500));
    out.clear();
    auto refused = run_workflows_pause(context, {.workflow_key = "k"});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("Unable to update workflow capability")) << refused.error().message();
    // The key is printed after the service has accepted the change, so a refusal leaves standard
    // output empty.
    EXPECT_EQ(out.text(), "");
}

// --- the shared steps ------------------------------------------------------

TEST_F(AppsWorkflows, EnvironmentCheckAndWorkerIdComeBeforeAnyRequest) {
    project.write("app.json", std::string(R"({"version":"1","environment":"dev","workerId":")") + kWorker + "\"}");
    for (auto args : std::vector<std::vector<std::string>>{
             {"workflows", "list"}, {"workflows", "get", "k"}, {"workflows", "pause", "k"}, {"workflows", "resume", "k"},
             {"workflows", "trigger", "k"}}) {
        auto refused = run_line(args);
        ASSERT_FALSE(refused) << args[1];
        EXPECT_EQ(refused.error().message(), "app.json was created for the \"dev\" environment, but you are using \"prod\".");
        EXPECT_TRUE(refused.error().hint()->ends_with("delete the worker and app.json, then run `lmr apps deploy`."));
    }

    // The message names the file that was looked for, `my-app.json`, and not a fixed app.json.
    context.project_file = project.path() / "elsewhere" / "my-app.json";
    auto missing = run_line({"workflows", "list"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No worker ID found. Provide a worker ID or run from a directory with my-app.json.");
    EXPECT_EQ(missing.error().hint(), "Run `lmr apps deploy` first, or provide a worker ID explicitly.");
    EXPECT_EQ(missing.error().exit_code(), 5);

    // The environment matches this time, so the command gets past that check and reaches the one
    // on the worker ID.
    project.write("bad.json", R"({"version":"1","environment":"prod","workerId":"my-app"})");
    context.project_file = project.path() / "bad.json";
    auto invalid = run_line({"workflows", "trigger", "k", "-d", "{}"});
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message(), "Invalid worker ID in the selected app config `my-app`. Expected a UUID.");
    EXPECT_EQ(invalid.error().hint(),
              "Run `lmr apps deploy` to recreate the selected app config, or update/remove the invalid worker ID manually.");
    // Covers the whole test: five environment refusals, one missing config and one invalid ID,
    // without a single request.
    EXPECT_TRUE(svc.requests().empty());
}

// --- trigger ---------------------------------------------------------------

TEST_F(AppsWorkflows, TriggerInputAndOutputWithoutWait) {
    output::StringSink tty{true};
    output::Console human{tty, err, true, env};
    CommandContext on_terminal{human};
    on_terminal.project_file = context.project_file;
    ASSERT_TRUE(run_workflows_trigger(on_terminal, {.workflow_key = "k"}));
    EXPECT_EQ(tty.text(), std::string("Run ID  ") + kRun + "\n");
    EXPECT_EQ(body_of("/api/v3/workersRunCapability"),
              std::string(R"({"workerId":")") + kWorker + R"(","capabilityKey":"k","args":{},"stream":false})");
    EXPECT_EQ(completions::load_app_ids(env, completions::AppsIdKind::WorkflowRunIds, config::Environment::Prod, kWorker),
              std::vector<std::string>{kRun});

    // Piped input: blank counts as none, anything else must be JSON.
    console.stdin_terminal = false;
    // Spaces and newlines alone are treated as no input, so the request carries `{}` and not a
    // JSON error.
    console.read_stdin = [] { return Step<std::string>(" \n \n"); };
    ASSERT_TRUE(run_workflows_trigger(context, {.workflow_key = "k", .json = true}));
    EXPECT_EQ(out.text(), std::string("{\n  \"status\": \"running\",\n  \"runId\": \"") + kRun + "\"\n}\n");
    EXPECT_EQ(nlohmann::json::parse(body_of("/api/v3/workersRunCapability", 1))["args"], nlohmann::json::object());
    console.read_stdin = [] { return Step<std::string>(R"([1, "two"])"); };
    ASSERT_TRUE(run_workflows_trigger(context, {.workflow_key = "k", .plain = true}));
    EXPECT_EQ(nlohmann::json::parse(body_of("/api/v3/workersRunCapability", 2))["args"], nlohmann::json::parse(R"([1,"two"])"));
    // Standard input is still piped and would yield `[1, "two"]`, yet the request carries
    // `{"n":2}`: `--data` wins over standard input.
    ASSERT_TRUE(run_workflows_trigger(context, {.workflow_key = "k", .data = R"({"n":2})"}));
    EXPECT_EQ(nlohmann::json::parse(body_of("/api/v3/workersRunCapability", 3))["args"], nlohmann::json::parse(R"({"n":2})"));

    struct Refusal {
        std::optional<std::string> data;
        std::string stdin_text;
        std::string message;
    };
    for (const auto& r : std::vector<Refusal>{{"{", "", "Invalid JSON in --data"}, {std::nullopt, "{nope", "Invalid JSON from stdin"}}) {
        // The text is copied into the lambda because `console.read_stdin` outlives this turn of
        // the loop, and the list of cases as well.
        console.read_stdin = [text = r.stdin_text] { return Step<std::string>(text); };
        auto refused = run_workflows_trigger(context, {.workflow_key = "k", .data = r.data});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), r.message);
        EXPECT_EQ(refused.error().exit_code(), 1);
    }
    console.read_stdin = [] { return Step<std::string>(std::unexpected(Cause("broken pipe"))); };
    EXPECT_EQ(run_workflows_trigger(context, {.workflow_key = "k"}).error().message(), "Failed to read from stdin");
    // One trigger from the terminal and three with piped input. The two JSON refusals and the
    // failed read stopped before sending anything.
    EXPECT_EQ(svc.requests_to("/api/v3/workersRunCapability").size(), 4u);

    svc.on_operation("workersRunCapability", Reply::json(R"({"result":{"status":"running"}})"));
    // `read_stdin` still fails from the step above. Without marking standard input as a terminal
    // again, the command would stop at reading it and never get the reply that lacks a `runId`.
    console.stdin_terminal = true;
    auto unreadable = run_workflows_trigger(context, {.workflow_key = "k"});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message(), "Failed to parse trigger workflow response");
    EXPECT_EQ(unreadable.error().exit_code(), 1);
}

TEST_F(AppsWorkflows, WaitPollsAtOnceThenBacksOff) {
    svc.on_sequence("POST", kRunPath, {Reply::json(run_reply("running")), Reply::json(run_reply("running")),
                                       Reply::json(run_reply("success", R"(,"attemptRunId":"att-1")"))});
    output::StringSink tty{true};
    output::Console human{tty, err, true, env};
    CommandContext on_terminal{human};
    on_terminal.project_file = context.project_file;
    ASSERT_TRUE(trigger_workflow(on_terminal, {.workflow_key = "k", .wait = true}, scripted_clock()));
    // Three polls but two pauses: the first poll comes straight after the trigger, and the wait
    // ends on `success` without another pause.
    EXPECT_EQ(sleeps, (std::vector<SteadyClock::duration>{500ms, 1s}));
    EXPECT_EQ(tty.text(), std::string("Run ID  ") + kRun + "\nStatus  success\n");
    EXPECT_EQ(body_of(kRunPath), std::string(R"({"workerId":")") + kWorker + R"(","runId":")" + kRun + "\"}");
    // `att-2` is in all three replies as the latest attempt and `att-1` in the last one; each is
    // stored once.
    EXPECT_EQ(completions::load_app_ids(env, completions::AppsIdKind::WorkflowAttemptRunIds, config::Environment::Prod, kWorker),
              (std::vector<std::string>{"att-1", "att-2"}));

    // A long run: the pauses double up to 10 s and stay there.
    sleeps.clear();
    // Nine running replies and one success make ten polls with nine pauses between them. After 8 s
    // doubling would give 16 s, which the limit cuts to 10 s.
    std::vector<Reply> replies(9, Reply::json(run_reply("running")));
    replies.push_back(Reply::json(run_reply("success")));
    svc.on_sequence("POST", kRunPath, replies);
    ASSERT_TRUE(trigger_workflow(context, {.workflow_key = "k", .wait = true, .plain = true}, scripted_clock()));
    EXPECT_EQ(sleeps, (std::vector<SteadyClock::duration>{500ms, 1s, 2s, 4s, 8s, 10s, 10s, 10s, 10s}));
    EXPECT_EQ(out.text(), std::string(kRun) + "\tsuccess\n");
}

TEST_F(AppsWorkflows, WaitOutcomesBecomeExitCodesAfterTheResult) {
    // Starts with a space and ends with the backtick that closes the quoted command, so it fits
    // after both `logs` and `get`. The worker ID and environment are spelled out in the suggested
    // command.
    const std::string hint_tail = std::string(" ") + kRun + " --worker-id " + kWorker + " --env prod`.";
    struct Case {
        std::string status;
        int exit_code;
        std::string message;
        std::string hint;
    };
    // `waiting` ends the wait just as a finished run does, but with its own exit code, 7, and a
    // hint to look at the run instead of its logs.
    std::vector<Case> cases = {
        {"error", 6, std::string("Workflow run ") + kRun + " finished with status error.",
         "See its logs with `lmr apps workflows runs logs" + hint_tail},
        {"cancelled", 6, std::string("Workflow run ") + kRun + " finished with status cancelled.",
         "See its logs with `lmr apps workflows runs logs" + hint_tail},
        {"waiting", 7, std::string("Workflow run ") + kRun + " is waiting for input, an event, or a timer.",
         "Check it with `lmr apps workflows runs get" + hint_tail},
    };
    for (const auto& c : cases) {
        out.clear();
        svc.on("POST", kRunPath, Reply::json(run_reply(c.status)));
        auto ended = trigger_workflow(context, {.workflow_key = "k", .wait = true, .plain = true}, scripted_clock());
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.error().exit_code(), c.exit_code);
        EXPECT_EQ(ended.error().message(), c.message);
        EXPECT_EQ(ended.error().hint(), c.hint);
        // The result line is printed even though the command fails, so a script still gets the run
        // ID and status next to the exit code.
        EXPECT_EQ(out.text(), std::string(kRun) + "\t" + c.status + "\n");
    }

    // The deadline cuts the second pause, then ends the wait with the last status.
    sleeps.clear();
    out.clear();
    svc.on("POST", kRunPath, Reply::json(run_reply("running")));
    auto timed_out = trigger_workflow(context, {.workflow_key = "k", .wait = true, .timeout = 1, .json = true}, scripted_clock());
    ASSERT_FALSE(timed_out);
    // With a limit of 1 s, the first pause takes 0.5 s. The next would be 1 s, but 0.5 s is left,
    // so it is cut to that.
    EXPECT_EQ(sleeps, (std::vector<SteadyClock::duration>{500ms, 500ms}));
    EXPECT_EQ(timed_out.error().exit_code(), 8);
    EXPECT_EQ(timed_out.error().message(), std::string("Timed out waiting for run ") + kRun + "; its last reported status was running.");
    EXPECT_EQ(timed_out.error().hint(), "Check it later with `lmr apps workflows runs get" + hint_tail);
    auto printed = nlohmann::ordered_json::parse(out.text());
    EXPECT_EQ(printed.begin().key(), "runId");
    EXPECT_EQ(printed["status"], "running");
    EXPECT_EQ(printed["run"]["endedAt"], nullptr);
}

TEST_F(AppsWorkflows, AFailedPollIsReportedAfterTheResult) {
    svc.on("POST", kRunPath, Reply::json(R"({"error":"boom"})", 500));
    auto failed = trigger_workflow(context, {.workflow_key = "k", .wait = true}, scripted_clock());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().exit_code(), 5);
    // The run already exists on the service when the poll fails, so the hint gives its ID and how
    // to look at it.
    EXPECT_EQ(failed.error().hint(), std::string("Run ") + kRun + " was started; check it with `lmr apps workflows runs get " + kRun +
                                         " --worker-id " + kWorker + " --env prod`.");
    // No poll succeeded, so there is no status to show and `-` stands in its place.
    EXPECT_EQ(out.text(), std::string(kRun) + "\t-\n");
    // A 500 reply ends the wait at once: it isn't tried again after a pause.
    EXPECT_TRUE(sleeps.empty());

    // An error that carries its own hint keeps it.
    svc.on("POST", kRunPath, Reply::json(R"({"error":"unauthorized"})", 401));
    auto unauthorized = trigger_workflow(context, {.workflow_key = "k", .wait = true}, scripted_clock());
    ASSERT_FALSE(unauthorized);
    EXPECT_EQ(unauthorized.error().exit_code(), 4);
    EXPECT_FALSE(unauthorized.error().hint()->starts_with("Run ")) << *unauthorized.error().hint();
}

// --- link -------------------------------------------------------------------

TEST_F(AppsWorkflows, LinkWritesANewConfigOnly) {
    env.set("LUMORA_WORKSPACE_ID", "abc");
    context.project_file = project.path() / "linked.json";
    auto refused = run_apps_link(context, {.worker_id = kWorker});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid workspace ID `abc`. Expected a UUID. Hint: Copy the workspace ID from your Lumora workspace settings.");
    EXPECT_EQ(refused.error().hint(), "Set a valid LUMORA_WORKSPACE_ID or pass --workspace-id.");

    // An empty value counts as not set, so the workspace is taken from the one listed for `prod`
    // in workspaces.json.
    env.set("LUMORA_WORKSPACE_ID", "");
    home.write("workspaces.json", R"({"version":"1","environments":{"prod":{"a":{"id":"ws-a","name":"Alpha"}}}})");
    ASSERT_TRUE(run_apps_link(context, {.worker_id = kWorker}));
    const std::string written = testing::TempDir::read(project.path() / "linked.json");
    auto saved = nlohmann::json::parse(written);
    EXPECT_EQ(saved["environment"], "prod");
    EXPECT_EQ(saved["workspaceId"], "ws-a");
    EXPECT_EQ(saved["workerId"], kWorker);
    EXPECT_EQ(err.text(), "✔ Linked app in " + (project.path() / "linked.json").string() + "\n");

    // Uses another worker and workspace than the saved ones, so an overwrite would change the file
    // and the text comparison below would catch it.
    auto again = run_apps_link(context, {.worker_id = "00000000-0000-0000-0000-000000000000", .workspace_id = "ws-b"});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "Failed to create " + (project.path() / "linked.json").string() + " (it may already exist)");
    EXPECT_EQ(testing::TempDir::read(project.path() / "linked.json"), written);
    EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
}  // namespace lmr::commands::apps

// The workers handlers in process: a string console, the fake service named
// by LUMORA_BASE_URL with LUMORA_API_TOKEN and LUMORA_WORKSPACE_ID set, and a
// project directory of the test's own.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "commands/workers/basic.hpp"
#include "commands/workers/capabilities/command.hpp"
#include "commands/workers/create.hpp"
#include "commands/workers/oauth/command.hpp"
#include "commands/workers/runs/command.hpp"
#include "commands/workers/steps.hpp"
#include "fake_service.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::workers {
namespace {

// A UUID, because an ID of any other form is refused before a request goes out. The tests that
// expect the service to be called pass or store this one.
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kRun[] = "11111111-2222-3333-4444-555555555555";

// Pastes its arguments into the JSON as they are, so callers escape them beforehand. The text in
// extra goes straight before the closing brace and must start with a comma. Left empty, it gives a
// worker without updatedByName, which the text outputs show as "-".
std::string worker_json(std::string id, std::string name, std::string extra = {}) {
    return R"({"workerId":")" + id + R"(","name":")" + name +
           R"(","spaceId":"s1","createdAt":"2026-01-01","updatedAt":"2026-01-02")" + extra + "}";
}

// Member order matters here: console takes out, err and env, and context takes console, so each
// must be declared after the ones it uses. The constructor body runs when they all exist.
class WorkersHandlers : public ::testing::Test {
protected:
    // workers.json is only named here, not created, so a test starts in a directory without a
    // worker unless it calls write_project. NO_COLOR keeps escape codes out of the expected texts.
    WorkersHandlers() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("LUMORA_API_TOKEN", "tok");
        env.set("LUMORA_WORKSPACE_ID", "ws-1");
        env.set("NO_COLOR", "1");
        context.project_file = project.path() / "workers.json";
    }

    void write_project(const std::string& text) { project.write("workers.json", text); }
    // Index 0 is the oldest request to the path, not the latest. A test that calls the same path
    // twice must pass 1 to see the second body.
    std::string body_of(const std::string& path, std::size_t i = 0) { return svc.requests_to(path).at(i).body; }

    e2e::FakeService svc;
    testing::TempDir home;
    testing::TempDir project;
    MapEnv env;
    output::StringSink out, err;
    // Neither sink is a terminal, so handlers run on this context print tab-separated rows, and a
    // missing name or confirmation is an error. Tests that need a prompt build a second console
    // with true as the third argument.
    output::Console console{out, err, false, env};
    CommandContext context{console};
};

TEST_F(WorkersHandlers, EnvironmentCheckAndWorkerId) {
    // Without a workers.json there is nothing to disagree with, so the check passes.
    EXPECT_TRUE(ensure_config_environment(config::Environment::Prod, context.project_file, "lmr workers deploy"));
    // This one file serves two checks: "dev" clashes with the selected prod, and "my-worker" is
    // not a UUID.
    write_project(R"({"version":"1","environment":"dev","workerId":"my-worker"})");
    auto mismatch = ensure_config_environment(config::Environment::Prod, context.project_file, "lmr workers deploy");
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(),
              "workers.json was created for the \"dev\" environment, but you are using \"prod\".");
    EXPECT_EQ(mismatch.error().hint(),
              "Use `--env dev` to target this config's environment. To redeploy in the selected environment, delete the "
              "worker and workers.json, then run `lmr workers deploy`.");
    EXPECT_EQ(mismatch.error().exit_code(), 1);

    // A stored ID goes through the same UUID check as a typed one, but the message names the file,
    // so the user knows where the bad value came from.
    auto stored = resolve_worker_id(std::nullopt, context.project_file);
    EXPECT_EQ(stored.error().message(), "Invalid worker ID in workers.json `my-worker`. Expected a UUID.");
    // An ID passed in wins over the stored one. The file still holds "my-worker", which would have
    // failed.
    EXPECT_EQ(resolve_worker_id(std::string(kWorker), context.project_file).value(), kWorker);
    auto typed = resolve_worker_id(std::string("name"), context.project_file);
    EXPECT_EQ(typed.error().message(), "Invalid worker ID `name`. Expected a UUID.");

    // The override names a file that does not exist. The message takes its file name from the
    // override instead of the usual workers.json.
    config::ProjectFileOverride other = project.path() / "staging.json";
    auto missing = resolve_worker_id(std::nullopt, other);
    EXPECT_EQ(missing.error().message(), "No worker ID found. Provide a worker ID or run from a directory with staging.json.");
    EXPECT_EQ(missing.error().hint(), "Run `lmr workers deploy` first, or pass a worker ID explicitly.");
    EXPECT_EQ(missing.error().exit_code(), 5);
    // A path ending in ".." gives no usable file name, so the default name is returned. The byte
    // 0xFF is not valid UTF-8: with true it is replaced by U+FFFD (EF BF BD), with false the whole
    // name gives way to the default.
    EXPECT_EQ(project_file_name(config::ProjectFileOverride(project.path() / ".."), false), "workers.json");
    EXPECT_EQ(project_file_name(config::ProjectFileOverride("dir/\xff.json"), true), "\xEF\xBF\xBD.json");
    EXPECT_EQ(project_file_name(config::ProjectFileOverride("dir/\xff.json"), false), "workers.json");
}

TEST_F(WorkersHandlers, ListInEachMode) {
    svc.on("POST", "/api/v3/workersListWorkers",
           e2e::Reply::json(R"({"workers":[)" + worker_json("w1", "Ünïcødé", R"(,"updatedByName":"")") + "," +
                            worker_json("w-2", "ab\\u001b[31m", R"(,"updatedByName":"Ann")") + "]}"));
    // With no flags and no terminal the list comes out as tab-separated rows without a header.
    // Names are written unchanged, ESC included, while an empty updater becomes "-".
    ASSERT_TRUE(run_workers_list(context, {}));
    EXPECT_EQ(out.text(), "w1\tÜnïcødé\t2026-01-01\t2026-01-02\t-\nw-2\tab\x1b[31m\t2026-01-01\t2026-01-02\tAnn\n");
    EXPECT_EQ(body_of("/api/v3/workersListWorkers"), "{}");

    // A sink built with true counts as a terminal, which selects the table. The project file is
    // set on the fixture's context alone, so it has to be copied to a context that should use it.
    output::StringSink tty{true};
    output::Console human{tty, err, false, env};
    CommandContext on_terminal{human};
    on_terminal.project_file = context.project_file;
    // The first name has 7 characters but 11 bytes, and padding by bytes would push its row out of
    // line. From the second name just the ESC byte is dropped; the "[31m" after it stays as plain
    // text and counts towards the width.
    ASSERT_TRUE(run_workers_list(on_terminal, {}));
    // Widths in characters; the escape never reaches the terminal.
    EXPECT_EQ(tty.text(),
              "ID   NAME     CREATED     UPDATED     UPDATED BY\n"
              "w1   Ünïcødé  2026-01-01  2026-01-02  -\n"
              "w-2  ab[31m   2026-01-01  2026-01-02  Ann\n");

    // The rows from the first run are still in out and would make the JSON parse fail.
    out.clear();
    ASSERT_TRUE(run_workers_list(context, {.json = true}));
    // JSON keeps the difference that the text forms hide: an empty name stays an empty string, and
    // a field the service did not send is left out.
    EXPECT_EQ(nlohmann::json::parse(out.text())[0]["updatedByName"], "");
    EXPECT_FALSE(nlohmann::json::parse(out.text())[0].contains("appId"));
}

TEST_F(WorkersHandlers, EmptyListsSpeakOnlyToHumans) {
    svc.on("POST", "/api/v3/workersListWorkers", e2e::Reply::json(R"({"workers":[]})"));
    output::StringSink tty{true};
    output::Console human{tty, err, false, env};
    CommandContext on_terminal{human};
    // On a terminal an empty list prints no header, just a notice on the error stream, so standard
    // output stays empty.
    ASSERT_TRUE(run_workers_list(on_terminal, {}));
    EXPECT_EQ(tty.text(), "");
    EXPECT_EQ(err.text(), "No workers found in this workspace.\n");
    // Both consoles share err, so the notice has to go before silence can be checked.
    err.clear();
    ASSERT_TRUE(run_workers_list(context, {}));
    EXPECT_EQ(out.text() + err.text(), "");
    // JSON still prints an empty array, so that a program reading it gets a valid document.
    ASSERT_TRUE(run_workers_list(context, {.json = true}));
    EXPECT_EQ(out.text(), "[]\n");
}

TEST_F(WorkersHandlers, GetSendsTheStoredWorker) {
    // The worker ID comes from this file alone, since neither call below passes one.
    write_project(std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
    svc.on("POST", "/api/v3/workersGetWorker", e2e::Reply::json(R"({"worker":)" + worker_json(kWorker, "n") + "}"));
    output::StringSink tty{true};
    output::Console human{tty, err, false, env};
    CommandContext on_terminal{human};
    on_terminal.project_file = context.project_file;
    ASSERT_TRUE(run_workers_get(on_terminal, {}));
    EXPECT_EQ(body_of("/api/v3/workersGetWorker"), std::string(R"({"workerId":")") + kWorker + "\"}");
    // Labels are padded to the longest, "Created at" with 10 characters, plus three spaces, so
    // values start in column 14. The missing updater shows as "-".
    EXPECT_EQ(tty.text(), std::string("ID           ") + kWorker +
                              "\nName         n\nSpace ID     s1\nCreated at   2026-01-01\nUpdated at   2026-01-02\n"
                              "Updated by   -\n");
    // Away from a terminal the same worker is one row. It has the space ID as its third column,
    // which the list rows lack.
    ASSERT_TRUE(run_workers_get(context, {}));
    EXPECT_EQ(out.text(), std::string(kWorker) + "\tn\ts1\t2026-01-01\t2026-01-02\t-\n");
}

TEST_F(WorkersHandlers, GetWithoutAnyWorkerSendsNothing) {
    // No ID is passed and no workers.json exists, so resolving the worker fails with exit code 5
    // before the service is contacted.
    auto failed = run_workers_get(context, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().exit_code(), 5);
    EXPECT_TRUE(svc.requests_to("/api/v3/workersGetWorker").empty());
}

TEST_F(WorkersHandlers, CreateRecordsTheWorkerOnlyAfterTheService) {
    // A workers.json without a workerId does not block a create; the new ID is added to it.
    write_project(R"({"version":"1","environment":"prod"})");
    svc.on("POST", "/api/v3/workersCreateWorker",
           e2e::Reply::json(R"({"worker":)" + worker_json(kWorker, "My worker") + R"(,"url":"u","fields":{}})"));
    ASSERT_TRUE(run_workers_create(context, {.name = "My worker", .plain = true}));
    // Compared as parsed JSON, so the order of the keys in the body does not matter.
    EXPECT_EQ(nlohmann::json::parse(body_of("/api/v3/workersCreateWorker")),
              nlohmann::json({{"name", "My worker"}, {"uploadType", "source"}}));
    EXPECT_EQ(out.text(), std::string(kWorker) + "\tMy worker\t2026-01-01\t2026-01-02\t-\n");
    // The saved workspaceId is "ws-1" from LUMORA_WORKSPACE_ID, not the "s1" that the reply gives
    // as spaceId.
    auto saved = nlohmann::json::parse(testing::TempDir::read(project.path() / "workers.json"));
    EXPECT_EQ(saved["workerId"], kWorker);
    EXPECT_EQ(saved["workspaceId"], "ws-1");
    EXPECT_EQ(saved["environment"], "prod");

    // Now the directory has a worker: refused before any request.
    auto again = run_workers_create(context, {.name = "x"});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), std::string("This directory already has a worker (") + kWorker + ").");
    EXPECT_EQ(svc.requests_to("/api/v3/workersCreateWorker").size(), 1u);
}

TEST_F(WorkersHandlers, CreateFailureWritesNothing) {
    // The file must be written after the reply is known. An ID saved for a worker that was never
    // created would make later creates refuse this directory.
    svc.on("POST", "/api/v3/workersCreateWorker", e2e::Reply::json(R"({"error":"nope"})", 500));
    ASSERT_FALSE(run_workers_create(context, {.name = "n"}));
    EXPECT_FALSE(std::filesystem::exists(project.path() / "workers.json"));
}

TEST_F(WorkersHandlers, CreateAsksForTheNameOnlyOnATerminal) {
    // The fixture's console cannot prompt, so a missing name is an error whose hint names the flag
    // to pass.
    auto refused = run_workers_create(context, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "A worker name is required to create a new worker.");
    EXPECT_EQ(refused.error().hint(), "Pass `--name <name>` for non-interactive use.");

    // Here the error sink is the terminal and out is not, so asking for a name does not depend on
    // standard output being one.
    output::StringSink tty_err{true};
    output::Console terminal{out, tty_err, true, env};
    CommandContext asked{terminal};
    std::string default_shown;
    // Stands in for the real line reader and records what the user would have been shown. It
    // captures default_shown by reference, so that string must outlive the calls.
    asked.read_line = [&](const platform::LinePrompt& prompt) -> Step<std::string> {
        default_shown = prompt.prompt + " / " + prompt.default_answer;
        return std::string("typed");
    };
    auto name = prompt_worker_name(asked);
    EXPECT_EQ(name.value(), "typed");
    // The suggested name is the last part of the process's current directory. The directory of the
    // project file plays no part.
    EXPECT_EQ(default_shown, "Worker name / " + std::filesystem::current_path().filename().string());
    // A failing reader is reported as "Prompt failed"; its own cause, "gone", is not the top
    // message.
    asked.read_line = [](const platform::LinePrompt&) -> Step<std::string> { return std::unexpected(Cause("gone")); };
    EXPECT_EQ(prompt_worker_name(asked).error().message(), "Prompt failed");
}

TEST_F(WorkersHandlers, WorkspacePickerOnlyWhenItIsTheUsersChoice) {
    // The picker's choices come from this file under LUMORA_HOME. Alpha is entry 0 and Beta entry
    // 1, so the stub's answer of 1 selects "b".
    home.write("workspaces.json", R"({"version":"1","environments":{"prod":{
        "a":{"id":"a","name":"Alpha"},"b":{"id":"b","name":"Beta"}}}})");
    output::StringSink tty_err{true};
    output::Console terminal{out, tty_err, true, env};
    CommandContext picking{terminal};
    picking.project_file = context.project_file;
    int asked = 0;
    picking.select = [&](const platform::SelectPrompt&) -> Step<std::size_t> { ++asked; return 1; };
    // An empty result means that no workspace was picked here, because another setting already
    // decides it. It is not an error.
    EXPECT_EQ(resolve_worker_workspace_id(picking).value(), std::nullopt) << "LUMORA_WORKSPACE_ID is set";
    // A variable set to an empty string counts as not set, so the user is asked.
    env.set("LUMORA_WORKSPACE_ID", "");
    EXPECT_EQ(resolve_worker_workspace_id(picking).value(), "b");
    write_project(R"({"version":"1","environment":"prod","workspaceId":""})");
    EXPECT_EQ(resolve_worker_workspace_id(picking).value(), "b") << "an empty workspaceId does not count";
    // A non-empty workspaceId in the project file settles the matter, even with the variable
    // empty.
    write_project(R"({"version":"1","environment":"prod","workspaceId":"a"})");
    EXPECT_EQ(resolve_worker_workspace_id(picking).value(), std::nullopt);
    // The two questions belong to the two calls that returned "b"; the calls with an empty result
    // did not ask.
    EXPECT_EQ(asked, 2);
    // Off a terminal nobody is asked.
    std::filesystem::remove(project.path() / "workers.json");
    // The variable is still empty and the project file is gone, so the console is the one thing
    // left that can keep the picker away.
    EXPECT_EQ(resolve_worker_workspace_id(context).value(), std::nullopt);
    EXPECT_EQ(asked, 2);
}

TEST_F(WorkersHandlers, RenameAndDelete) {
    svc.on("POST", "/api/v3/workersRenameWorker", e2e::Reply::json(R"({"worker":)" + worker_json(kWorker, "New") + "}"));
    ASSERT_TRUE(run_workers_rename(context, {.name = "New", .worker_id = kWorker, .plain = true}));
    // A renamed worker's row ends with the update time and has no updater column, unlike the row
    // from get.
    EXPECT_EQ(out.text(), std::string(kWorker) + "\tNew\ts1\t2026-01-01\t2026-01-02\n");
    EXPECT_EQ(nlohmann::json::parse(body_of("/api/v3/workersRenameWorker")),
              nlohmann::json({{"workerId", kWorker}, {"name", "New"}}));

    // Registering the path again replaces the earlier reply. This one has a success status but no
    // "worker" object, so it fails in parsing, with exit code 5.
    svc.on("POST", "/api/v3/workersRenameWorker", e2e::Reply::json("{}"));
    auto garbled = run_workers_rename(context, {.name = "New", .worker_id = kWorker});
    EXPECT_EQ(garbled.error().message(), "Failed to parse rename worker response");
    EXPECT_EQ(garbled.error().exit_code(), 5);

    // No --yes off a terminal: refused, nothing deleted.
    auto refused = run_workers_delete(context, {.worker_id = kWorker});
    EXPECT_EQ(refused.error().message(), "Cannot confirm in a non-interactive environment.");
    // No delete reply is registered up to here, and the recorded requests show that none was
    // needed.
    EXPECT_TRUE(svc.requests_to("/api/v3/workersDeleteWorker").empty());

    svc.on("POST", "/api/v3/workersDeleteWorker", e2e::Reply::json("{}"));
    out.clear();
    // The yes flag takes the place of the question. The service answers with an empty object, so
    // the printed ID is the one passed in, under the key worker_id and not the service's workerId.
    ASSERT_TRUE(run_workers_delete(context, {.worker_id = kWorker, .yes = true, .json = true}));
    EXPECT_EQ(out.text(), std::string("{\n  \"worker_id\": \"") + kWorker + "\"\n}\n");
}

TEST_F(WorkersHandlers, DeleteAnsweredNoSendsNothing) {
    output::StringSink tty_err{true};
    output::Console terminal{out, tty_err, true, env};
    CommandContext asked{terminal};
    std::string question;
    // Answers no and keeps the question, so the test can check that it names the worker about to
    // be deleted.
    asked.confirm = [&](const platform::ConfirmPrompt& p) -> Step<bool> {
        question = p.prompt;
        return false;
    };
    // Declining is a normal end of the command and not an error, so the handler still succeeds.
    ASSERT_TRUE(run_workers_delete(asked, {.worker_id = kWorker}));
    EXPECT_EQ(question, std::string("Delete worker ") + kWorker + "?");
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(svc.requests_to("/api/v3/workersDeleteWorker").empty());
}

TEST_F(WorkersHandlers, RunsListTableHintAndBody) {
    // The first run has no actor and no end time, the second an empty actor; these cells all
    // become "-". The exit codes -1 and 0 give one failed and one good run.
    svc.on("POST", "/api/v3/workersListRunsForWorker",
           e2e::Reply::json(std::string(R"({"runs":[{"workerId":"w","spaceId":"s","runId":")") + kRun +
                            R"(","name":"ab","exitCode":-1,"startedAt":"t1"},)"
                            R"({"workerId":"w","spaceId":"s","runId":"r2","name":"sync","actorName":"","exitCode":0,)"
                            R"("startedAt":"t2","endedAt":"t3"}],"nextCursor":"c2"})"));
    output::StringSink tty{true};
    output::Console human{tty, err, false, env};
    CommandContext on_terminal{human};
    // NO_COLOR must go before colour can be forced. Both changes are made after the console was
    // built and still take effect, so the colour choice is not fixed at construction.
    env.unset("NO_COLOR");
    env.set("CLICOLOR_FORCE", "1");
    ASSERT_TRUE(run_workers_runs_list(on_terminal, {.worker_id = kWorker, .page_size = 7}));
    // A non-zero exit code turns the whole row red. The codes wrap the finished row and do not
    // count in the widths: the ID column is 36 characters plus two spaces in every row.
    EXPECT_EQ(tty.text(), std::string("RUN ID                                NAME  ACTOR  EXIT CODE  STARTED AT  ENDED AT\n") +
                              "\x1b[31m" + kRun + "  ab    -      -1         t1          -\x1b[0m\n" +
                              "r2                                    sync  -      0          t2          t3\n");
    // The hint about the next page goes to the error stream, so the table on standard output holds
    // runs alone.
    EXPECT_EQ(err.text(), "\nMore runs available. Use --cursor c2 to continue.\n");
    // Compared as text, so this also shows that an unset cursor is left out of the body.
    EXPECT_EQ(body_of("/api/v3/workersListRunsForWorker"), std::string(R"({"workerId":")") + kWorker + R"(","pageSize":7})");

    // CLICOLOR_FORCE is still set, yet the plain rows carry no colour codes.
    ASSERT_TRUE(run_workers_runs_list(context, {.worker_id = kWorker, .cursor = "c2", .plain = true}));
    EXPECT_EQ(out.text(), std::string(kRun) + "\tab\t-\t-1\tt1\t-\nr2\tsync\t-\t0\tt2\tt3\n");
    EXPECT_EQ(nlohmann::json::parse(body_of("/api/v3/workersListRunsForWorker", 1))["cursor"], "c2");
}

TEST_F(WorkersHandlers, RunLogsCheckTheRunFirstAndAddNothing) {
    // No worker can be resolved here either, as none is passed and no project file exists. The
    // error is about the run ID, which proves that it is checked first.
    auto refused = run_workers_runs_logs(context, {.run_id = "run-1"});
    EXPECT_EQ(refused.error().message(), "Invalid run ID `run-1`. Expected a UUID.");
    svc.on("POST", "/api/v3/workersGetRunLogs", e2e::Reply::json(R"({"logs":"line 1\nline 2"})"));
    ASSERT_TRUE(run_workers_runs_logs(context, {.worker_id = kWorker, .run_id = kRun}));
    EXPECT_EQ(out.text(), "line 1\nline 2");
}

TEST_F(WorkersHandlers, CapabilitiesColumns) {
    // The definition ID sits inside state. The webhook entry has no state, so its cell stays blank
    // and is not shown as "-".
    svc.on("POST", "/api/v3/workersListCapabilities",
           e2e::Reply::json(R"({"capabilities":[{"_tag":"webhook","key":"hook","webhookUrls":[]},)"
                            R"({"_tag":"sync","key":"tasks","state":{"definitionId":"d-1"},"webhookUrls":[]}]})"));
    output::StringSink tty{true};
    output::Console human{tty, err, false, env};
    CommandContext on_terminal{human};
    ASSERT_TRUE(run_workers_capabilities_list(on_terminal, {.worker_id = kWorker}));
    // KEY is as wide as "tasks", 5 characters, plus two spaces. The row for "hook" therefore ends
    // in three spaces before its blank cell.
    EXPECT_EQ(tty.text(), "TYPE     KEY    DEFINITION ID\nwebhook  hook   \nsync     tasks  d-1\n");
    ASSERT_TRUE(run_workers_capabilities_list(context, {.worker_id = kWorker}));
    // The tab-separated form has two columns and leaves out the definition ID, even for the entry
    // that has one.
    EXPECT_EQ(out.text(), "webhook\thook\nsync\ttasks\n");
}

TEST_F(WorkersHandlers, OauthStartOpensOnlyWebAddresses) {
    std::vector<std::string> opened;
    output::StringSink tty{true};
    output::Console human{tty, err, false, env};
    CommandContext on_terminal{human};
    // Records each address in place of starting a browser, so the test sees exactly which ones get
    // this far.
    on_terminal.open_url = [&](std::string_view url) -> Step<void> {
        opened.emplace_back(url);
        return {};
    };
    // One address of each kind: the https one may be opened, while the file one must be shown to
    // the user without being opened.
    for (std::string url : {"https://auth.example/authorize?x=1", "file:///etc/passwd"}) {
        svc.on("POST", "/api/v3/workersStartOauth",
               e2e::Reply::json(R"({"authorizationUrl":")" + url + R"(","redirectUri":"r","state":"s"})"));
        // Messages from the previous turn would otherwise be found again by the searches below.
        err.clear();
        ASSERT_TRUE(run_workers_oauth_start(on_terminal, {.worker_id = kWorker, .key = "github"}));
        // The warning appears just for the address that was not opened. The milder line about
        // visiting the address by hand appears in both turns.
        bool warned = err.text().find("Could not open browser automatically. Please visit:\n  " + url) != std::string::npos;
        EXPECT_EQ(warned, url.starts_with("file:")) << url;
        EXPECT_NE(err.text().find("If the browser did not open, visit:\n  " + url + "\n"), std::string::npos);
    }
    // The opener was called once in two successful starts, so the file address was held back
    // before reaching it.
    EXPECT_EQ(opened, std::vector<std::string>{"https://auth.example/authorize?x=1"});
    EXPECT_EQ(nlohmann::json::parse(body_of("/api/v3/workersStartOauth")),
              nlohmann::json({{"workerId", kWorker}, {"oauthCapabilityKey", "github"}}));

    // Plain and JSON print the address and open nothing; the notice comes first.
    err.clear();
    ASSERT_TRUE(run_workers_oauth_start(context, {.worker_id = kWorker, .key = "github", .json = true}));
    EXPECT_TRUE(err.text().starts_with("warning: Lumora recently moved the OAuth redirect URL"));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(WorkersHandlers, OauthTokenAndRedirect) {
    svc.on("POST", "/api/v3/workersGetOauthToken", e2e::Reply::json(R"({"accessToken":"at","expiresAt":"later"})"));
    output::StringSink tty{true};
    output::Console human{tty, err, false, env};
    CommandContext on_terminal{human};
    ASSERT_TRUE(run_workers_oauth_token(on_terminal, {.worker_id = kWorker, .key = "k"}));
    // Labels are padded to "ACCESS TOKEN", 12 characters, plus two spaces.
    EXPECT_EQ(tty.text(), "ACCESS TOKEN  at\nEXPIRES AT    later\n");

    // A 404 is not treated as a failure: the command builds the address itself from the base URL
    // and the callback path.
    svc.on("POST", "/api/v3/workersGetOauthRedirectUri", e2e::Reply::json(R"({"error":"missing"})", 404));
    ASSERT_TRUE(run_workers_oauth_show_redirect_url(context));
    EXPECT_EQ(out.text(), svc.base_url() + "/workers/oauth/callback\n");
    // Every trailing slash of the base is removed before the path is added, so two slashes still
    // give a single one.
    EXPECT_EQ(oauth_callback_path("https://x.test//"), "https://x.test/workers/oauth/callback");
    // Any guess would be wrong to print when the service itself fails, so a 500 is an error and
    // has no fallback.
    svc.on("POST", "/api/v3/workersGetOauthRedirectUri", e2e::Reply::json(R"({"error":"broken"})", 500));
    EXPECT_FALSE(run_workers_oauth_show_redirect_url(context));
}

}  // namespace
}  // namespace lmr::commands::workers

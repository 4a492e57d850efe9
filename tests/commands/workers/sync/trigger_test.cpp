// `workers sync trigger` and its hidden twins in process: the forced run,
// the preview shown through a recorded pager, and the local run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/workers/sync/handlers.hpp"
#include "fake_service.hpp"
#include "support/temp_dir.hpp"
#include "commands/workers/sync/fixtures.hpp"

namespace lmr::commands::workers {
namespace {

// Given to the commands that go to the service; the local run below works without it.
constexpr const char* kWorker = "12345678-1234-4234-9234-123456789abc";

// A preview page with more to come. Its members are deliberately out of alphabetical order in
// places, such as "page" before "after", so the sorting in the output can be seen.
const std::string kPage =
    R"({"result":{"done":false,"nextContext":{"page":2,"after":"x"},"objects":[{"key":"o1","properties":{"b":1,"a":"x"}},)"
    R"({"key":"o2","properties":{}}],"collectionId":"col-1"}})";

class SyncTrigger : public ::testing::Test {
protected:
    // Replaces the process runner with one that records the request and returns a default result,
    // so neither the pager nor the local run starts a real program.
    SyncTrigger() {
        context.run_process = [this](const platform::ProcessSpec& spec) -> Step<platform::ProcessResult> {
            started.push_back(spec);
            return platform::ProcessResult{};
        };
    }

    e2e::FakeService svc;
    // PAGER holds a command with an argument, and NO_COLOR keeps the expected messages free of
    // styles.
    MapEnv env{{"LUMORA_API_TOKEN", "tok"},
               {"LUMORA_BASE_URL", svc.base_url()},
               {"LUMORA_WORKSPACE_ID", "ws-1"},
               {"LUMORA_KEYRING", "0"},
               {"NO_COLOR", "1"},
               {"PAGER", "my-pager --flag"}};
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
    std::vector<platform::ProcessSpec> started;
};

TEST_F(SyncTrigger, ForcedRunInEachMode) {
    svc.on_operation("workersSyncForceRun", e2e::Reply::json(R"({"success":true})"));
    svc.on_operation("workersGetSyncStatus",
                     e2e::Reply::json(testing::sync_status_reply({testing::sync_task("orders", "sync", {{"collectionId", "c1"}})})));
    ASSERT_TRUE(run_workers_sync_trigger(context, {.key = "orders", .worker_id = kWorker, .json = true}));
    EXPECT_EQ(out.text(), "{\n  \"databaseLink\": \"" + svc.base_url() + "/ds/c1\",\n  \"key\": \"orders\",\n  \"triggered\": true\n}\n");
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(svc.requests_to("/api/v3/workersSyncForceRun").at(0).body,
              std::string(R"({"workerId":")") + kWorker + R"(","capabilityKey":"orders"})");
    out.clear();
    // No mode is given, and off a terminal that means plain: the key alone.
    ASSERT_TRUE(run_workers_sync_force_run(context, {.worker_id = kWorker, .key = "orders"}));
    EXPECT_EQ(out.text(), "orders\n");

    // Human mode follows standard output. Standard error is not a terminal here, yet the message
    // goes there and standard output stays free of it.
    output::StringSink tty{true};
    output::Console human{tty, err, false, env};
    CommandContext on_terminal{human};
    ASSERT_TRUE(run_workers_sync_trigger(on_terminal, {.key = "orders", .worker_id = kWorker}));
    EXPECT_EQ(err.text(), "✔ Triggered capability 'orders'\ndatabase: " + svc.base_url() + "/ds/c1\n");

    // An AI connector has no database: null in JSON.
    svc.on_operation("workersGetSyncStatus", e2e::Reply::json(testing::sync_status_reply({})));
    out.clear();
    ASSERT_TRUE(run_workers_sync_trigger(context, {.key = "orders", .worker_id = kWorker, .json = true}));
    EXPECT_EQ(nlohmann::json::parse(out.text())["databaseLink"], nullptr);
}

TEST_F(SyncTrigger, ARunTheServiceDidNotStartFails) {
    svc.on_operation("workersSyncForceRun", e2e::Reply::json(R"({"success":false})"));
    auto result = run_workers_sync_trigger(context, {.key = "orders", .worker_id = kWorker, .json = true});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Failed to trigger sync");
    EXPECT_EQ(result.error().exit_code(), 5);
    EXPECT_EQ(out.text(), "");
    // A refused run stops the command before the link is looked up.
    EXPECT_TRUE(svc.requests_to("/api/v3/workersGetSyncStatus").empty());

    // A reply without the success member counts as unreadable, not as a refusal.
    svc.on_operation("workersSyncForceRun", e2e::Reply::json(R"({"ok":true})"));
    auto unreadable = run_workers_sync_trigger(context, {.key = "orders", .worker_id = kWorker});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message(), "Failed to parse trigger sync response");
}

TEST_F(SyncTrigger, PreviewOutputs) {
    svc.on_operation("workersRunCapability", e2e::Reply::json(kPage));
    ASSERT_TRUE(run_workers_sync_trigger(context, {.key = "orders", .worker_id = kWorker, .preview = true, .plain = true}));
    // The "result" wrapper is gone and the members inside nextContext and properties are sorted,
    // but the outer members keep a fixed order with done first and collectionId last.
    EXPECT_EQ(out.text(),
              R"({"done":false,"nextContext":{"after":"x","page":2},"objects":[{"key":"o1","properties":{"a":"x","b":1}},)"
              R"({"key":"o2","properties":{}}],"collectionId":"col-1"})" "\n");
    // Without --context the request still carries the member, as null, which asks for the first
    // page.
    EXPECT_EQ(svc.requests().at(0).body,
              std::string(R"({"workerId":")") + kWorker + R"(","capabilityKey":"orders","context":null,"stream":false})");
    out.clear();
    // The twin command previews without the flag, and its context is sent as a JSON value, not as
    // a quoted string.
    ASSERT_TRUE(run_workers_sync_dry_run(context, {.key = "orders", .worker_id = kWorker, .context = R"({"page":2})"}));
    EXPECT_EQ(nlohmann::json::parse(out.text())["objects"].size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(svc.requests().back().body)["context"], nlohmann::json::parse(R"({"page":2})"));
    // The pager belongs to human mode, so neither machine output has started one.
    EXPECT_TRUE(started.empty());

    output::StringSink tty{true};
    output::Console human{tty, err, false, env};
    CommandContext on_terminal{human};
    // This is a new context with its own runner, so the recorder has to be copied over or the
    // preview would try to start my-pager.
    on_terminal.run_process = context.run_process;
    ASSERT_TRUE(run_workers_sync_trigger(on_terminal, {.key = "orders", .worker_id = kWorker, .preview = true}));
    // The hint repeats the nextContext of the page as compact JSON in single quotes, ready to be
    // pasted into a shell for the next call.
    EXPECT_EQ(err.text(),
              "✔ Preview for 'orders': 2 object(s) fetched, done: no\n"
              "database: col-1\n"
              "hint: pass --context '{\"after\":\"x\",\"page\":2}' to fetch the next page\n");
    ASSERT_EQ(started.size(), 1u);
    // The value of PAGER is split at the space into a program and its argument.
    EXPECT_EQ(started[0].argv, (std::vector<std::string>{"my-pager", "--flag"}));
    // The objects are separate documents with a blank line between them, not one array. They reach
    // the pager through its standard input, which is why standard output stays empty.
    EXPECT_EQ(started[0].stdin_data,
              "{\n  \"key\": \"o1\",\n  \"properties\": {\n    \"a\": \"x\",\n    \"b\": 1\n  }\n}\n\n"
              "{\n  \"key\": \"o2\",\n  \"properties\": {}\n}\n");
    EXPECT_EQ(tty.text(), "");

    // The last page: no hint, no database, and nothing to page.
    svc.on_operation("workersRunCapability", e2e::Reply::json(R"({"result":{"done":true,"nextContext":null,"objects":[]}})"));
    err.clear();
    ASSERT_TRUE(run_workers_sync_trigger(on_terminal, {.key = "orders", .worker_id = kWorker, .preview = true}));
    EXPECT_EQ(err.text(), "✔ Preview for 'orders': 0 object(s) fetched, done: yes\n");
    // Still the one start from the earlier preview: an empty page opens no pager.
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(SyncTrigger, ABadContextStopsBeforeTheRequest) {
    auto result = run_workers_sync_trigger(context, {.key = "k", .worker_id = kWorker, .preview = true, .context = "{nope"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Invalid JSON in --context");
    // A mistake in the arguments exits with 1, whereas a refusal by the service exits with 5.
    EXPECT_EQ(result.error().exit_code(), 1);
    EXPECT_TRUE(svc.requests().empty());

    // Without a worker the worker is the failure, before the context is read.
    context.project_file = std::filesystem::path("/nonexistent/workers.json");
    // Both the worker and the context are wrong in this call, so the message shows which one is
    // looked at first.
    auto no_worker = run_workers_sync_trigger(context, {.key = "k", .preview = true, .context = "{nope"});
    ASSERT_FALSE(no_worker);
    // A match at position 0 means the message starts with this text; the rest is left open.
    EXPECT_EQ(no_worker.error().message().rfind("No worker ID found", 0), 0u);
}

TEST_F(SyncTrigger, LocalRunPassesTheContextAsInput) {
    lmr::testing::TempDir project;
    auto previous = std::filesystem::current_path();
    // The local run finds the project through the current directory. That setting belongs to the
    // whole process, so it is put back once the runs are done.
    std::filesystem::current_path(project.path());
    // Empty files are enough, because the recorder stands in for the program that would use them.
    project.write("node_modules/.bin/tsx", "");
    project.write("src/index.ts", "");
    ASSERT_TRUE(run_workers_sync_trigger(context, {.key = "k", .preview = true, .local = true, .no_dotenv = true}));
    ASSERT_TRUE(run_workers_sync_trigger(context, {.key = "k", .preview = true, .context = "[1]", .local = true}));
    // The context is parsed before anything is started, so this third call adds no entry and the
    // count below stays at 2.
    auto bad = run_workers_sync_trigger(context, {.key = "k", .preview = true, .context = "x", .local = true});
    std::filesystem::current_path(previous);
    ASSERT_EQ(started.size(), 2u);
    // The third argument is script text with the context written into it as a JSON literal.
    // Without --context that is null, and "[1]" goes in unchanged.
    EXPECT_NE(started[0].argv.at(2).find(".run(\"k\", null, { concreteOutput: true })"), std::string::npos);
    EXPECT_NE(started[1].argv.at(2).find(".run(\"k\", [1], { concreteOutput: true })"), std::string::npos);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Invalid JSON in --context");
    // No worker id was given to these calls either: a local run needs neither a worker nor the
    // service.
    EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
}  // namespace lmr::commands::workers

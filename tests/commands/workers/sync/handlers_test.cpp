// The mounted sync handlers: the worker and the connection come first, and
// nothing is sent when either is missing.
#include "commands/workers/sync/handlers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "commands/workers/sync/fixtures.hpp"

namespace lmr::commands::workers {
namespace {

// Passed to the handlers as the worker id, and expected back unchanged in the requests.
constexpr const char* kWorker = "12345678-1234-4234-9234-123456789abc";

// The settings come from a map instead of the real environment, so the result does not depend on
// the machine. The service is declared first because the map needs its base URL.
class SyncHandlers : public ::testing::Test {
protected:
    e2e::FakeService svc;
    MapEnv env{{"LUMORA_API_TOKEN", "tok"},
               {"LUMORA_BASE_URL", svc.base_url()},
               {"LUMORA_WORKSPACE_ID", "ws-1"},
               {"LUMORA_KEYRING", "0"}};
    output::StringSink out;
    output::StringSink err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
};

TEST_F(SyncHandlers, EachSubcommandAsksForTheGivenWorker) {
    svc.on_operation("workersGetSyncStatus",
                     e2e::Reply::json(testing::sync_status_reply({testing::sync_task("orders", "sync", {{"collectionId", "c1"}})})));
    svc.on_operation("workersUpdateCapabilityDisabled",
                     e2e::Reply::json(R"({"capability":{"_tag":"sync","key":"orders","disabled":false}})"));
    svc.on_operation("workersSyncStateGet", e2e::Reply::json(R"({"tasks":[]})"));
    svc.on_operation("workersSyncStateReset", e2e::Reply::json(R"({"success":true})"));

    // Pause uses plain output and reset has no mode, so the one databaseLink with an address in
    // the collected output is the one from resume.
    ASSERT_TRUE(run_workers_sync_status(context, {.worker_id = kWorker, .json = true}).has_value());
    ASSERT_TRUE(run_workers_sync_pause(context, {.key = "orders", .worker_id = kWorker, .plain = true}).has_value());
    ASSERT_TRUE(run_workers_sync_resume(context, {.key = "orders", .worker_id = kWorker, .json = true}).has_value());
    ASSERT_TRUE(run_workers_sync_state_get(context, {.worker_id = kWorker, .key = "orders", .json = true}).has_value());
    ASSERT_TRUE(run_workers_sync_state_reset(context, {.worker_id = kWorker, .key = "orders"}).has_value());
    auto requests = svc.requests();
    // With no requests the loop below would pass without checking anything.
    ASSERT_FALSE(requests.empty());
    // This also covers the status lookup that resume makes for its link, which must carry the same
    // worker and token as the update itself.
    for (const auto& request : requests) {
        EXPECT_EQ(nlohmann::json::parse(request.body)["workerId"], kWorker) << request.path;
        EXPECT_EQ(request.header("authorization"), "Bearer tok") << request.path;
    }
    // The resume link starts with the service base URL.
    EXPECT_NE(out.text().find("\"databaseLink\": \"" + svc.base_url() + "/ds/c1\""), std::string::npos) << out.text();
}

TEST_F(SyncHandlers, NoWorkerNoRequest) {
    // No --worker-id and no workers.json in the (test's) current directory.
    context.project_file = std::filesystem::path("/nonexistent/workers.json");
    // The project file points to a path that does not exist, so neither source of a worker id
    // gives one. The connection settings are complete, which leaves the worker as the missing
    // part.
    auto result = run_workers_sync_state_reset(context, {.key = "orders"});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(svc.requests().empty());
}

// The handler passes the command's error on as it is, with its message and exit code. Nothing is
// written to standard error here, so a caller that prints the error shows it once.
TEST_F(SyncHandlers, ARefusedResetExitsWithFive) {
    svc.on_operation("workersSyncStateReset", e2e::Reply::json(R"({"success":false})"));
    auto result = run_workers_sync_state_reset(context, {.worker_id = kWorker, .key = "orders"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Failed to reset sync state");
    EXPECT_EQ(result.error().exit_code(), 5);
    EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace lmr::commands::workers

// `lmr apps workflows trigger --wait` through the real binary: the exit code
// of each outcome, with the result on standard output before the error.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_service.hpp"
#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

constexpr char kWs[] = "11111111-2222-3333-4444-555555555555";
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kRun[] = "99999999-8888-7777-6666-555555555555";

std::string run_reply(const std::string& status) {
    return std::string(R"({"run":{"runId":")") + kRun + R"(","latestAttemptRunId":"a1","workflowKey":"k","status":")" + status +
           R"(","startedAt":"2026-01-01T00:00:00Z","attemptNumber":1}})";
}

class AppsWorkflowsProcess : public ::testing::Test {
protected:
    AppsWorkflowsProcess() {
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_CLI_EXPERIMENTS"] = "apps";
        sandbox.env()["LUMORA_API_TOKEN"] = "tok";
        sandbox.env()["LUMORA_WORKSPACE_ID"] = kWs;
        sandbox.env()["NO_COLOR"] = "1";
        sandbox.write_file(sandbox.work() / "app.json",
                           std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
        svc.on_operation("workersRunCapability",
                         Reply::json(std::string(R"({"result":{"status":"running","runId":")") + kRun + "\"}}"));
    }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(AppsWorkflowsProcess, WaitOutcomesAreExitCodes) {
    const std::string where = std::string(" ") + kRun + " --worker-id " + kWorker + " --env prod`.\n";
    struct Case {
        std::string status;
        int exit_code;
        std::string err;
    };
    std::vector<Case> cases = {
        {"success", 0, ""},
        {"error", 6,
         std::string("error: Workflow run ") + kRun + " finished with status error.\n  hint: See its logs with `lmr apps workflows runs logs" +
             where},
        {"waiting", 7,
         std::string("error: Workflow run ") + kRun + " is waiting for input, an event, or a timer.\n  hint: Check it with `lmr apps "
                                                      "workflows runs get" + where},
    };
    for (const auto& c : cases) {
        svc.on("POST", "/api/v3/workersGetWorkflowRun", Reply::json(run_reply(c.status)));
        auto r = sandbox.run({"apps", "workflows", "trigger", "k", "--wait"}, {.stdin_data = ""});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.status << "\n" << r.err;
        EXPECT_EQ(r.out, std::string(kRun) + "\t" + c.status + "\n");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(AppsWorkflowsProcess, DeadlineInsideTheFirstPollExitsEight) {
    svc.on("POST", "/api/v3/workersGetWorkflowRun", [](const RecordedRequest&) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return Reply::json(run_reply("success"));
    });
    auto r = sandbox.run({"apps", "workflows", "trigger", "k", "--wait", "--timeout", "1s", "--json"}, {.stdin_data = ""});
    EXPECT_EQ(r.exit_code, 8) << r.err;
    EXPECT_EQ(r.out, std::string("{\n  \"runId\": \"") + kRun + "\",\n  \"status\": null,\n  \"run\": null\n}\n");
    EXPECT_EQ(r.err, std::string("error: Timed out waiting for run ") + kRun + ".\n  hint: Check it later with `lmr apps workflows runs get " +
                         kRun + " --worker-id " + kWorker + " --env prod`.\n");
}

}  // namespace
}  // namespace lmr::e2e

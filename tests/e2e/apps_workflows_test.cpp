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

// Only the status varies. The run id is the one the trigger reply hands out, so the poll answers
// for the run that was started.
std::string run_reply(const std::string& status) {
    std::string reply = R"({"run":{"runId":")";
    reply += kRun;
    reply += R"(","latestAttemptRunId":"a1","workflowKey":"k","status":")";
    reply += status;
    reply += R"(","startedAt":"2026-01-01T00:00:00Z","attemptNumber":1}})";
    return reply;
}

// Standard input is an empty pipe: no input, so `args` is {}.
RunOptions piped() {
    RunOptions options;
    options.stdin_data = "";
    return options;
}

// GoogleTest builds a new fixture for each test, so replies and files do not carry over. The
// trigger reply always says "running"; the outcome has to come from polling
// `workersGetWorkflowRun`, which each test registers for itself.
class AppsWorkflowsProcess : public ::testing::Test {
protected:
    AppsWorkflowsProcess() {
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_CLI_EXPERIMENTS"] = "apps";
        sandbox.env()["LUMORA_API_TOKEN"] = "tok";
        sandbox.env()["LUMORA_WORKSPACE_ID"] = kWs;
        sandbox.env()["NO_COLOR"] = "1";
        std::string app = R"({"version":"1","environment":"prod","workerId":")";
        app += kWorker;
        app += "\"}";
        // The commands under test pass neither worker nor environment. Both come from this file in
        // the working directory, yet the expected hints spell them out as options.
        sandbox.write_file(sandbox.work() / "app.json", app);
        std::string started = R"({"result":{"status":"running","runId":")";
        started += kRun;
        started += "\"}}";
        svc.on_operation("workersRunCapability", Reply::json(started));
    }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(AppsWorkflowsProcess, WaitOutcomesAreExitCodes) {
    const std::string run = kRun;
    // The common end of both hints, from the run id to the closing backquote.
    std::string where = " " + run;
    where += " --worker-id ";
    where += kWorker;
    where += " --env prod`.\n";
    std::string failed = "error: Workflow run " + run;
    failed += " finished with status error.\n  hint: See its logs with `lmr apps workflows runs logs";
    failed += where;
    std::string waiting = "error: Workflow run " + run;
    waiting += " is waiting for input, an event, or a timer.\n  hint: Check it with `lmr apps workflows runs get";
    waiting += where;
    struct Case {
        std::string status;
        int exit_code;
        std::string err;
    };
    // "waiting" ends the wait although the run has not finished, and has its own exit code to tell
    // it from a failed run. Success must leave standard error empty.
    std::vector<Case> cases = {
        {"success", 0, ""},
        {"error", 6, failed},
        {"waiting", 7, waiting},
    };
    for (const auto& c : cases) {
        // Registered again on each pass; the case depends on this reply taking the place of the
        // previous one.
        svc.on("POST", "/api/v3/workersGetWorkflowRun", Reply::json(run_reply(c.status)));
        auto r = sandbox.run({"apps", "workflows", "trigger", "k", "--wait"}, piped());
        EXPECT_EQ(r.exit_code, c.exit_code) << c.status << "\n" << r.err;
        // The result line has the same form for all three outcomes, so a script can read it even
        // when the exit code is not 0.
        EXPECT_EQ(r.out, run + "\t" + c.status + "\n");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(AppsWorkflowsProcess, DeadlineInsideTheFirstPollExitsEight) {
    // The reply takes 3 s and the timeout is 1 s, so the deadline passes while the first poll is
    // still open. The late "success" must not count.
    svc.on("POST", "/api/v3/workersGetWorkflowRun", [](const RecordedRequest&) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return Reply::json(run_reply("success"));
    });
    auto r = sandbox.run({"apps", "workflows", "trigger", "k", "--wait", "--timeout", "1s", "--json"}, piped());
    EXPECT_EQ(r.exit_code, 8) << r.err;
    const std::string run = kRun;
    // The run id is known from the trigger reply, while `status` and `run` are null because no
    // poll was answered in time.
    std::string out = "{\n  \"runId\": \"" + run;
    out += "\",\n  \"status\": null,\n  \"run\": null\n}\n";
    EXPECT_EQ(r.out, out);
    std::string err = "error: Timed out waiting for run " + run;
    err += ".\n  hint: Check it later with `lmr apps workflows runs get " + run;
    err += " --worker-id ";
    err += kWorker;
    err += " --env prod`.\n";
    EXPECT_EQ(r.err, err);
}

}  // namespace
}  // namespace lmr::e2e

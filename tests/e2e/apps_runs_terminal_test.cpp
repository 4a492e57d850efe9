// `apps workflows runs cancel` on a real terminal: tmux runs lmr in a pane,
// the test answers the question and reads what the fake service received.
#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "tmux_run.hpp"

namespace lmr::e2e {
namespace {

constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr char kRun[] = "11111111-2222-3333-4444-555555555555";

TEST(AppsRunsOnATerminal, CancelAsksEnterMeansNoAndEscFails) {
    if (!TmuxLmr::available()) GTEST_SKIP() << "tmux is not installed";
    FakeService svc;
    Sandbox sandbox;
    sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
    sandbox.env()["LUMORA_API_TOKEN"] = "tok";
    sandbox.env()["LUMORA_WORKSPACE_ID"] = "ws-1";
    sandbox.env()["LUMORA_CLI_EXPERIMENTS"] = "apps";
    sandbox.env()["NO_COLOR"] = "1";
    sandbox.write_file(sandbox.work() / "app.json",
                       std::string(R"({"version":"1","environment":"prod","workerId":")") + kWorker + "\"}");
    svc.on("POST", "/api/v3/workersCancelWorkflowRun",
           Reply::json(std::string(R"({"run":{"runId":")") + kRun +
                       R"(","latestAttemptRunId":"a1","workflowKey":"nightly","status":"cancelled",)"
                       R"("startedAt":"s","attemptNumber":1},"alreadyFinished":false})"));
    const std::vector<std::string> cancel = {"apps", "workflows", "runs", "cancel", kRun};
    // Without a terminal the question cannot be asked: refused, nothing sent.
    auto piped = sandbox.run(cancel);
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_EQ(piped.err, std::string("error: Cancelling workflow run ") + kRun +
                             " requires confirmation.\n  hint: Use --yes to "
                             "cancel without confirmation in a "
                             "non-interactive environment.\n");
    EXPECT_TRUE(svc.requests_to("/api/v3/workersCancelWorkflowRun").empty());

    const std::string question = std::string("Cancel workflow run ") + kRun + "?";
    // Appended in steps: g++ 12 warns about a temporary in the chained form.
    std::string cancelled = "Cancelled workflow run ";
    cancelled += kRun;
    struct Case {
        const char* key;
        int exit_code;
        const char* shown;  // the last line that tells the outcome
    };
    // Esc leaves the question unanswered: the prompt fails, nothing is sent.
    const std::string refused = question + " [y/N]\nerror: Failed to read confirmation";
    const Case cases[] = {{"Enter", 0, nullptr}, {"y", 0, cancelled.c_str()}, {"Escape", 1, refused.c_str()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::size_t seen = svc.requests_to("/api/v3/workersCancelWorkflowRun").size();
        TmuxLmr term(sandbox);
        term.start(cancel);
        ASSERT_TRUE(term.wait_for_screen(question)) << term.screen();
        term.keys({c.key});
        EXPECT_EQ(term.wait_for_exit(), c.exit_code) << term.screen();
        const std::size_t sent = svc.requests_to("/api/v3/workersCancelWorkflowRun").size() - seen;
        EXPECT_EQ(sent, std::string(c.key) == "y" ? 1u : 0u);
        const std::string screen = term.screen();
        EXPECT_EQ(screen.find(cancelled) != std::string::npos, std::string(c.key) == "y") << screen;
        if (c.shown) {
            EXPECT_NE(screen.find(std::string(c.shown) + "\n"), std::string::npos) << screen;
        }
    }
}

}  // namespace
}  // namespace lmr::e2e

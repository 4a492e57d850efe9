// The questions of `workers create` and `workers delete` on a real terminal:
// tmux runs lmr in a pane, the test answers with keys and reads what the fake
// service received and what landed in workers.json.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "tmux_run.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

// The two workspace IDs serve both as keys in the sandbox's config files and as the values
// expected in workers.json, so each is spelled only here.
constexpr char kAcme[] = "11111111-2222-3333-4444-555555555555";
constexpr char kBeta[] = "66666666-7777-8888-9999-000000000000";
constexpr char kWorker[] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// Every test gets a fresh fake service and sandbox. The constructor writes the signed-in state to
// disk before a test starts lmr, and the cases inside one test share both, so what one case leaves
// behind is still there for the next.
class WorkersOnATerminal : public ::testing::Test {
protected:
    WorkersOnATerminal() {
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["NO_COLOR"] = "1";
        // Two signed-in workspaces; Acme is the default, so the picker starts on
        // it.
        sandbox.write_file(sandbox.config_dir() / "config.json",
                           std::string(R"({"version":"1","defaultWorkspaceIds":{"prod":")") + kAcme + R"("}})");
        sandbox.write_file(sandbox.config_dir() / "workspaces.json",
                           std::string(R"({"version":"1","environments":{"prod":{")") + kAcme + R"(":{"id":")" + kAcme +
                               R"(","name":"Acme"},")" + kBeta + R"(":{"id":")" + kBeta + R"(","name":"Beta"}}}})");
        // Each workspace has its own token, so the authorization header of a request shows which
        // workspace the picker really chose.
        sandbox.write_file(sandbox.config_dir() / "auth.json",
                           std::string(R"({")") + kAcme + R"(":"tok-acme",")" + kBeta + R"(":"tok-beta"})");
    }

    // Skipping here, not in a test, keeps the test body from running at all.
    void SetUp() override {
        if (!TmuxLmr::available()) GTEST_SKIP() << "tmux is not installed";
    }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(WorkersOnATerminal, CreatePicksTheWorkspaceThenAsksForTheName) {
    svc.on("POST", "/api/v3/workersCreateWorker",
           Reply::json(std::string(R"({"worker":{"workerId":")") + kWorker +
                       R"(","name":"n","spaceId":"s","createdAt":"c","updatedAt":"u"},"url":"x","fields":{}})"));
    struct Case {
        std::vector<std::string> picker_keys;
        std::string chosen_label;
        std::string workspace;
        std::string token;
        std::vector<std::string> name_keys;  // before Enter; none takes the default
        std::string name;
    };
    // The first case moves off the default and types a name; the second presses only Enter at both
    // questions, so it must end with Acme and the name "work" offered in the prompt.
    const Case cases[] = {
        {{"Down", "Enter"}, "Beta", kBeta, "tok-beta", {"billing-sync"}, "billing-sync"},
        {{"Enter"}, "Acme", kAcme, "tok-acme", {}, "work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen_label);
        // Without this the second case could pass on the file saved by the first. Removing a file
        // that does not exist is no error, so the first pass is fine too.
        fs::remove(sandbox.work() / "workers.json");
        // The service keeps its requests across cases: seen is 0 and then 1, so the totals
        // expected below are 1 and then 2.
        const std::size_t seen = svc.requests_to("/api/v3/workersCreateWorker").size();
        TmuxLmr term(sandbox);
        term.start({"workers", "create"});
        // Keys go out only once the question is on the screen. "Beta" is listed whichever
        // workspace the case picks.
        ASSERT_TRUE(term.wait_for_screen("Beta")) << term.screen();
        term.keys(c.picker_keys);
        ASSERT_TRUE(term.wait_for_screen("Worker name (work):")) << term.screen();
        auto name_keys = c.name_keys;
        name_keys.push_back("Enter");
        term.keys(name_keys);
        // The screen, the requests and workers.json are read after the exit, when nothing can
        // still change them.
        EXPECT_EQ(term.wait_for_exit(), 0) << term.screen();

        const std::string screen = term.screen();
        // The newline in the searched text makes the answer end its line, so leftovers of the list
        // or of a longer name would fail.
        EXPECT_NE(screen.find("Select a workspace: " + c.chosen_label + "\n"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Worker name (work): " + c.name + "\n"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Worker created"), std::string::npos) << screen;

        auto sent = svc.requests_to("/api/v3/workersCreateWorker");
        // Fatal on a mismatch, because back() on an empty list is undefined.
        ASSERT_EQ(sent.size(), seen + 1);
        EXPECT_EQ(sent.back().body, R"({"name":")" + c.name + R"(","uploadType":"source"})");
        EXPECT_EQ(sent.back().header("authorization"), "Bearer " + c.token);
        auto saved = nlohmann::json::parse(sandbox.read_file(sandbox.work() / "workers.json"));
        EXPECT_EQ(saved["environment"], "prod");
        EXPECT_EQ(saved["workspaceId"], c.workspace);
        EXPECT_EQ(saved["workerId"], kWorker);
    }
}

TEST_F(WorkersOnATerminal, DeleteAsksFirstAndNoSendsNothing) {
    svc.on("POST", "/api/v3/workersDeleteWorker", Reply::json("{}"));
    struct Case {
        std::string key;
        std::string shown;  // the question's line once answered
        std::size_t deletes;
    };
    const std::string question = std::string("Delete worker ") + kWorker + "?";
    // Enter alone must count as no, the capital N of the prompt.
    const Case cases[] = {
        {"Enter", question + " no\n", 0},
        {"n", question + " no\n", 0},
        {"y", question + " yes\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::size_t seen = svc.requests_to("/api/v3/workersDeleteWorker").size();
        TmuxLmr term(sandbox);
        term.start({"workers", "delete", kWorker});
        ASSERT_TRUE(term.wait_for_screen(question + " [y/N]")) << term.screen();
        term.keys({c.key});
        // Declining is a normal outcome: all three answers exit with 0.
        EXPECT_EQ(term.wait_for_exit(), 0) << term.screen();
        const std::string screen = term.screen();
        EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
        // A declined question ends quietly.
        EXPECT_EQ(screen.find("Worker deleted") != std::string::npos, c.deletes == 1) << screen;
        auto sent = svc.requests_to("/api/v3/workersDeleteWorker");
        // For Enter and n the total must stay at seen, which proves that no delete was sent; y
        // adds one.
        ASSERT_EQ(sent.size(), seen + c.deletes);
        if (c.deletes) {
            EXPECT_EQ(sent.back().body, std::string(R"({"workerId":")") + kWorker + "\"}");
        }
    }
}

}  // namespace
}  // namespace lmr::e2e

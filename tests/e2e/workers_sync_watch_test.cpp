// The live sync report on a real terminal (tmux): it redraws in place, and
// the cursor is shown again after Ctrl+C, after a signal from outside and
// after a failed fetch.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"
#include "../support/tmux_server.hpp"
#include "background_run.hpp"
#include "fake_service.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

constexpr const char* kWorkerId = "12345678-1234-4234-9234-123456789abc";

std::string status_reply(const std::string& status) {
    nlohmann::json task{{"capabilityKey", "orders"},
                        {"capabilityType", "sync"},
                        {"status", status},
                        {"executing", false},
                        {"checks", nlohmann::json::array()},
                        {"collectionId", "col-1"},
                        {"disabled", false},
                        {"schedule", {{"type", "continuous"}}},
                        {"stats",
                         {{"consecutiveFailureCount", 0},
                          {"recentRunDurationsMs", nlohmann::json::array()},
                          {"totalUpsertsProcessed", 7},
                          {"totalDeletesProcessed", 0},
                          {"cycleUpsertsProcessed", 0},
                          {"cycleDeletesProcessed", 0},
                          {"consecutiveEmptyResponseCount", 0},
                          {"consecutiveHasMoreCount", 0}}}};
    return nlohmann::json{{"syncTasks", {task}}}.dump();
}

class SyncWatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::find_on_path("tmux")) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "tmux is needed to test the watch";
            GTEST_SKIP() << "tmux is not installed";
        }
    }

    // The watch in a fresh pane; its process ID, then its exit code, land in
    // files.
    void start_watch(const std::string& interval, int columns = 100) {
        std::string d = dir.path().string();
        std::string run = "echo $$ > " + d + "/pid; exec env";
        for (const auto& [name, value] : sandbox.env()) run += " " + shell_quote(name + "=" + value);
        run += " 'LUMORA_BASE_URL=" + svc.base_url() + "' 'LUMORA_API_TOKEN=tok-1' 'LUMORA_WORKSPACE_ID=ws-1' " +
               shell_quote(lmr_binary()) + " workers sync status --worker-id " + kWorkerId + " --interval " + interval;
        // The shell traps Ctrl+C (so that it lives to write the exit code)
        // while the program gets it with the default disposition; no core
        // file when a test ends it with SIGQUIT.
        std::string command = "trap : INT; ulimit -c 0; cd " + shell_quote(sandbox.work().string()) + " && sh -c " +
                              shell_quote(run) + "; echo $? > " + d + "/rc.tmp; mv " + d + "/rc.tmp " + d +
                              "/rc; sleep 30";
        server.run({"new-session", "-d", "-x", std::to_string(columns), "-y", "40", "sh", "-c", command});
    }

    std::string screen() { return server.screen(); }
    std::string cursor_flag() { return server.run({"display-message", "-p", "#{cursor_flag}"}).out; }
    std::optional<std::string> exit_code() {
        if (!testing::TmuxServer::wait_for([&] { return std::filesystem::exists(dir / "rc"); })) return std::nullopt;
        return testing::TempDir::read(dir / "rc");
    }
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    FakeService svc;
    Sandbox sandbox;
    testing::TempDir dir;
    testing::TmuxServer server{"lmr-sync-watch", dir.path()};
};

TEST_F(SyncWatch, RedrawsInPlaceAndCtrlCShowsTheCursor) {
    svc.on_sequence("POST", "/api/v3/workersGetSyncStatus",
                    {Reply::json(status_reply("initializing")), Reply::json(status_reply("healthy"))});
    start_watch("1");
    ASSERT_TRUE(server.wait_for_screen("orders  HEALTHY")) << screen();
    ASSERT_TRUE(server.wait_for_screen("Polling every 1s")) << screen();
    EXPECT_EQ(cursor_flag(), "0\n") << "hidden while the watch runs";
    // Later frames replace the first: one report on the screen, not two.
    ASSERT_TRUE(testing::TmuxServer::wait_for([&] { return svc.requests_to("/api/v3/workersGetSyncStatus").size() >= 3; }));
    auto shown = screen();
    EXPECT_EQ(count(shown, "Polling every 1s"), 1u) << shown;
    EXPECT_EQ(count(shown, "orders  "), 1u) << shown;
    EXPECT_EQ(shown.find("INITIALIZING"), std::string::npos) << shown;

    server.run({"send-keys", "C-c"});
    EXPECT_EQ(exit_code(), "130\n");
    // tmux reads the pty on its own time: the exit may be seen first.
    testing::TmuxServer::wait_for([&] { return cursor_flag() == "1\n"; });
    EXPECT_EQ(cursor_flag(), "1\n") << "the cursor is back";
}

// On a terminal narrower than the report's lines, each redraw still
// replaces the last one: no copy of the head stays above it.
TEST_F(SyncWatch, RedrawsInPlaceOnANarrowTerminal) {
    svc.on("POST", "/api/v3/workersGetSyncStatus", Reply::json(status_reply("healthy")));
    start_watch("1", 30);
    ASSERT_TRUE(server.wait_for_screen("Polling every 1s")) << screen();
    ASSERT_TRUE(testing::TmuxServer::wait_for([&] { return svc.requests_to("/api/v3/workersGetSyncStatus").size() >= 3; }));
    ASSERT_TRUE(server.wait_for_screen("Polling every 1s")) << screen();
    auto shown = screen();
    EXPECT_EQ(count(shown, "orders  HEALTHY"), 1u) << shown;
    EXPECT_EQ(count(shown, "Polling every"), 1u) << shown;
    server.run({"send-keys", "C-c"});
    EXPECT_EQ(exit_code(), "130\n");
}

// Sent from outside: the cursor is shown, and the process ends by the signal.
class SyncWatchSignal : public SyncWatch, public ::testing::WithParamInterface<EndSignal> {};

TEST_P(SyncWatchSignal, ShowsTheCursorAndEndsBySignal) {
    svc.on("POST", "/api/v3/workersGetSyncStatus", Reply::json(status_reply("healthy")));
    start_watch("1");
    ASSERT_TRUE(server.wait_for_screen("Polling every 1s")) << screen();
    EXPECT_EQ(cursor_flag(), "0\n");
    ASSERT_TRUE(std::filesystem::exists(dir / "pid"));
    const pid_t pid = std::stoi(testing::TempDir::read(dir / "pid"));
    ASSERT_EQ(::kill(pid, GetParam().number), 0);
    EXPECT_EQ(exit_code(), std::to_string(128 + GetParam().number) + "\n");
    // tmux reads the pty on its own time: the exit may be seen first.
    testing::TmuxServer::wait_for([&] { return cursor_flag() == "1\n"; });
    EXPECT_EQ(cursor_flag(), "1\n") << "the cursor is back";
}

INSTANTIATE_TEST_SUITE_P(EachEndSignal, SyncWatchSignal, ::testing::ValuesIn(kEndSignals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncWatch, AFailedFetchEndsTheWatchWithTheCursorShown) {
    svc.on_sequence("POST", "/api/v3/workersGetSyncStatus",
                    {Reply::json(status_reply("healthy")), Reply::json(R"({"error":"unavailable"})", 503)});
    start_watch("0");
    EXPECT_EQ(exit_code(), "5\n");
    ASSERT_TRUE(server.wait_for_screen("Failed to get sync status")) << screen();
    // The last frame stays above the error.
    EXPECT_NE(screen().find("orders  HEALTHY"), std::string::npos) << screen();
    testing::TmuxServer::wait_for([&] { return cursor_flag() == "1\n"; });
    EXPECT_EQ(cursor_flag(), "1\n");
}

}  // namespace
}  // namespace lmr::e2e

// The worker dashboard on a real terminal: tmux runs the probe against the
// fake service, the test presses keys and reads the screen, the terminal's
// modes and the clipboard buffer.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "fake_service.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux_server.hpp"

namespace {

using lmr::e2e::FakeService;
using lmr::e2e::Reply;
using lmr::testing::TempDir;
using lmr::testing::TmuxServer;

// Drives the dashboard probe inside a private tmux session and judges it from outside, by pane
// text, pane flags and files. The fixture prepares canned service replies, and a shell script in
// the pane runs the probe and records its exit code and the terminal settings. Tests wait for
// expected text before sending the next key, since the probe draws in its own time. The exit code
// must be waited for before the terminal is checked, because the settings file is complete only
// then.
class TmuxDashboard : public ::testing::Test {
protected:
    void SetUp() override {
        // With CI set to "true" a missing tmux fails the test, so it cannot drop out unnoticed;
        // elsewhere it is skipped. Both macros return from SetUp, and the test body does not run.
        if (!lmr::platform::find_on_path("tmux")) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "tmux is needed to test the dashboard";
            GTEST_SKIP() << "tmux is not installed";
        }
        svc.on_operation("workersListWorkers",
                         Reply::json(R"({"workers":[{"workerId":"w-1","name":"alpha","spaceId":"s","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"}]})"));
        svc.on_operation("workersGetSyncStatus", Reply::json(R"({"syncTasks":[]})"));
        svc.on_operation("workersListCapabilities", Reply::json(R"({"capabilities":[]})"));
        svc.on_operation("workersListSecrets", Reply::json(R"({"secrets":[]})"));
        svc.on_operation("workersListRunsForWorker",
                         Reply::json(R"({"runs":[{"workerId":"w-1","spaceId":"s","runId":"run-7","name":"nightly","startedAt":"2024-01-03T00:00:00Z","exitCode":0}]})"));
        // In this raw string each \n is a JSON escape, so the probe decodes two lines, each ending
        // in a newline. The copy check expects exactly that text.
        svc.on_operation("workersGetRunLogs", Reply::json(R"({"logs":"first line\nsecond line\n"})"));
    }

    lmr::platform::ProcessResult tmux(std::vector<std::string> args) { return server.run(std::move(args)); }

    // Starts the probe in a fresh pane (no display, so the clipboard goes
    // through the terminal); the terminal settings are saved before and
    // after it, and its exit code is written when it ends.
    void start_probe() {
        std::string d = dir.path().string();
        // The order matters: $? must be read right after the probe, and rc is renamed into place
        // last, so once it exists it is whole and stty-after is written. The final sleep keeps the
        // pane alive for reading its screen and flags after the probe ends.
        std::string script = "stty -g > " + d + "/stty-before; env -u DISPLAY -u WAYLAND_DISPLAY LMR_PROBE_PID_FILE=" + d +
                             "/pid LMR_PROBE_BASE_URL=" + svc.base_url() + " " + LMR_DASHBOARD_PROBE + "; echo $? > " + d +
                             "/rc.tmp; stty -g > " + d + "/stty-after; mv " + d + "/rc.tmp " + d + "/rc; sleep 30";
        tmux({"new-session", "-d", "-x", "120", "-y", "30", "sh", "-c", script});
        // Lets a program in the pane fill a tmux buffer through a terminal escape sequence. It
        // follows new-session because that command starts the server which holds the option.
        tmux({"set-option", "-g", "set-clipboard", "on"});
    }

    std::string screen() { return server.screen(); }
    // tmux expands #{flag} to its value and ends the line, so callers compare with "1\n" or "0\n".
    std::string pane_flag(const std::string& flag) { return tmux({"display-message", "-p", "#{" + flag + "}"}).out; }
    static bool wait_for(const std::function<bool()>& ready) { return TmuxServer::wait_for(ready); }
    bool wait_for_screen(const std::string& text) { return server.wait_for_screen(text); }
    std::optional<std::string> wait_for_exit_code() {
        // A probe that never ends gives an empty optional after ten seconds, which fails the
        // comparison with a code instead of hanging the test.
        if (!wait_for([&] { return std::filesystem::exists(dir / "rc"); })) return std::nullopt;
        return TempDir::read(dir / "rc");
    }

    void expect_terminal_restored() {
        EXPECT_EQ(TempDir::read(dir / "stty-before"), TempDir::read(dir / "stty-after")) << "echo and line mode are back";
        EXPECT_EQ(pane_flag("alternate_on"), "0\n") << "the normal screen is back";
        EXPECT_EQ(pane_flag("cursor_flag"), "1\n") << "the cursor is shown";
    }

    FakeService svc;
    TempDir dir;
    // Declared after dir, whose path it needs. It is also destroyed first, so kill-server runs
    // while the socket directory is still there.
    TmuxServer server{"lmr-dash", dir.path()};
};

// Runs the probe directly, outside tmux, with null standard input, so its isatty check on input is
// false. The empty request list shows that it refused before contacting the service.
TEST_F(TmuxDashboard, RefusesWithoutATerminalBeforeAnyRequest) {
    lmr::platform::ProcessSpec spec;
    spec.argv = {LMR_DASHBOARD_PROBE};
    spec.in = lmr::platform::Stdio::Null;
    spec.env_overrides = {{"LMR_PROBE_BASE_URL", svc.base_url()}};
    auto ran = lmr::platform::run_process(spec);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->exit_code, 1);
    EXPECT_EQ(ran->err,
              "error: The TUI requires an interactive terminal.\n"
              "hint: Run `lmr workers tui` in a terminal, or use CLI subcommands (e.g. `lmr workers list`) for scripted access.\n");
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(TmuxDashboard, NavigatesShowsHelpCopiesLogsAndQuits) {
    start_probe();
    ASSERT_TRUE(wait_for_screen("alpha")) << screen();
    EXPECT_EQ(pane_flag("alternate_on"), "1\n");
    ASSERT_TRUE(wait_for_screen("Worker ID      w-1")) << screen();

    tmux({"send-keys", "?"});
    ASSERT_TRUE(wait_for_screen("Navigate workers")) << screen();
    tmux({"send-keys", "x"});
    // Waits for the help to go before sending more keys, so that they are not typed while it is
    // still up.
    ASSERT_TRUE(wait_for([&] { return screen().find("Navigate workers") == std::string::npos; })) << screen();

    tmux({"send-keys", "Tab", "l"});
    ASSERT_TRUE(wait_for_screen("run-7")) << screen();
    tmux({"send-keys", "Enter"});
    ASSERT_TRUE(wait_for_screen("second line")) << screen();
    EXPECT_NE(screen().find("Workers \u203A run-7"), std::string::npos) << screen();
    tmux({"send-keys", "c"});
    ASSERT_TRUE(wait_for_screen("Copied to clipboard")) << screen();
    // The buffer is polled as well, because the notice on screen does not prove that tmux has
    // already stored the text.
    ASSERT_TRUE(wait_for([&] { return tmux({"show-buffer"}).out == "first line\nsecond line\n"; })) << tmux({"show-buffer"}).out;

    tmux({"send-keys", "q"});
    EXPECT_EQ(wait_for_exit_code(), "0\n");
    expect_terminal_restored();
}

TEST_F(TmuxDashboard, SigtermPutsTheTerminalBack) {
    start_probe();
    ASSERT_TRUE(wait_for_screen("alpha")) << screen();
    // One look is enough: the probe writes its process ID before it starts the dashboard, so the
    // file exists once "alpha" is on screen.
    ASSERT_TRUE(std::filesystem::exists(dir / "pid"));
    pid_t pid = std::stoi(TempDir::read(dir / "pid"));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // The shell reports death by a signal as 128 plus its number: 128 + 15 for SIGTERM gives 143.
    EXPECT_EQ(wait_for_exit_code(), "143\n");  // ended by the signal itself
    expect_terminal_restored();
}

}  // namespace

// `lmr workers tui` through the real binary on a real terminal: tmux runs it
// against the fake service in a detached pane, the test presses keys and
// reads the screen, the terminal's modes afterwards and tmux's paste buffer.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "background_run.hpp"
#include "base/utf8.hpp"
#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "support/tmux_server.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

using lmr::testing::TmuxServer;

constexpr const char* kWorkers =
    R"({"workers":[)"
    R"({"workerId":"w-1","name":"alpha","spaceId":"s","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"},)"
    R"({"workerId":"w-2","name":"beta","spaceId":"s","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"}]})";

class WorkersTui : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::find_on_path("tmux")) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "tmux is needed to test the dashboard";
            GTEST_SKIP() << "tmux is not installed";
        }
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-e2e";
        sandbox.env()["LUMORA_WORKSPACE_ID"] = "ws-e2e";
        svc.on_operation("workersListWorkers", Reply::json(kWorkers));
        svc.on_operation("workersGetSyncStatus", Reply::json(R"({"syncTasks":[]})"));
        svc.on_operation("workersListCapabilities", Reply::json(R"({"capabilities":[]})"));
        svc.on_operation("workersListSecrets", Reply::json(R"({"secrets":[]})"));
        svc.on_operation("workersListRunsForWorker",
                         Reply::json(R"({"runs":[{"workerId":"w-1","spaceId":"s","runId":"run-7","name":"nightly",)"
                                     R"("startedAt":"2024-01-03T00:00:00Z","exitCode":0}]})"));
        // The log tries to retitle the terminal: drawn harmlessly, copied as it came.
        svc.on_operation("workersGetRunLogs", Reply::json(R"({"logs":"first line\n\u001b]2;pwned\u0007second line\n"})"));
    }

    platform::ProcessResult tmux(std::vector<std::string> args) { return server.run(std::move(args)); }

    std::filesystem::path file(const std::string& name) const { return sandbox.root() / name; }

    // Starts `lmr workers tui` in a fresh pane (120x30 unless `rows` says
    // otherwise) with only the sandbox's
    // environment (no display, so a copy goes through the terminal) and its
    // standard output sent to a file (and standard error too when asked). The
    // terminal settings are saved before and after it; its process ID and
    // then its exit status are written.
    void start_dashboard(bool error_to_file = false, int rows = 30) {
        // No core file when a test ends it with SIGQUIT.
        std::string run =
            "ulimit -c 0; echo $$ > " + shell_quote(file("pid").string()) + "; exec env -i TERM=\"$TERM\"";
        for (const auto& [name, value] : sandbox.env()) run += " " + shell_quote(name + "=" + value);
        run += " " + shell_quote(lmr_binary()) + " workers tui > " + shell_quote(file("out").string());
        if (error_to_file) run += " 2> " + shell_quote(file("err").string());
        const std::string d = sandbox.root().string();
        std::string script = "cd " + shell_quote(sandbox.work().string()) + "; stty -g > " + d + "/stty-before; sh -c " +
                             shell_quote(run) + "; echo $? > " + d + "/rc.tmp; stty -g > " + d + "/stty-after; mv " + d +
                             "/rc.tmp " + d + "/rc; sleep 30";
        tmux({"new-session", "-d", "-x", "120", "-y", std::to_string(rows), "sh", "-c", script});
        tmux({"set-option", "-g", "set-clipboard", "on"});
    }

    std::string screen() { return server.screen(); }
    bool wait_for_screen(const std::string& text) { return server.wait_for_screen(text); }
    std::string pane_flag(const std::string& flag) { return tmux({"display-message", "-p", "#{" + flag + "}"}).out; }

    std::optional<std::string> wait_for_exit_status() {
        if (!TmuxServer::wait_for([&] { return std::filesystem::exists(file("rc")); })) return std::nullopt;
        return sandbox.read_file(file("rc"));
    }

    void expect_terminal_restored() {
        EXPECT_EQ(sandbox.read_file(file("stty-before")), sandbox.read_file(file("stty-after")))
            << "echo and line mode are back";
        EXPECT_EQ(pane_flag("alternate_on"), "0\n") << "the normal screen is back";
        EXPECT_EQ(pane_flag("cursor_flag"), "1\n") << "the cursor is shown";
        EXPECT_EQ(sandbox.read_file(file("out")), "") << "frames go to standard error only";
    }

    FakeService svc;
    Sandbox sandbox;
    TmuxServer server{"lmr-tui", sandbox.root()};
};

constexpr const char* kNoTerminal =
    "error: The TUI requires an interactive terminal.\n"
    "  hint: Run `lmr workers tui` in a terminal, or use CLI subcommands (e.g. `lmr workers list`) for scripted access.\n";

TEST_F(WorkersTui, RefusesWithoutATerminalBeforeAnyRequest) {
    auto piped = sandbox.run({"workers", "tui"});
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, kNoTerminal);
    auto alias = sandbox.run({"workers", "ui"});
    EXPECT_EQ(alias.exit_code, 1);
    EXPECT_EQ(alias.err, kNoTerminal);

    // Keys from a terminal are not enough: the frames need one too.
    start_dashboard(/*error_to_file=*/true);
    EXPECT_EQ(wait_for_exit_status(), "1\n");
    EXPECT_EQ(sandbox.read_file(file("err")), kNoTerminal);
    expect_terminal_restored();
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(WorkersTui, NavigatesShowsHelpCopiesLogsAndQuits) {
    start_dashboard();
    ASSERT_TRUE(wait_for_screen("Worker ID      w-1")) << screen();
    EXPECT_NE(screen().find("beta"), std::string::npos) << screen();
    EXPECT_EQ(pane_flag("alternate_on"), "1\n");
    EXPECT_EQ(pane_flag("cursor_flag"), "0\n");

    tmux({"send-keys", "Down"});
    ASSERT_TRUE(wait_for_screen("Worker ID      w-2")) << screen();
    tmux({"send-keys", "k"});
    ASSERT_TRUE(wait_for_screen("Worker ID      w-1")) << screen();

    tmux({"send-keys", "?"});
    ASSERT_TRUE(wait_for_screen("Navigate workers")) << screen();
    tmux({"send-keys", "x"});
    ASSERT_TRUE(TmuxServer::wait_for([&] { return screen().find("Navigate workers") == std::string::npos; })) << screen();

    tmux({"send-keys", "Tab", "l"});
    ASSERT_TRUE(wait_for_screen("run-7")) << screen();
    tmux({"send-keys", "Enter"});
    ASSERT_TRUE(wait_for_screen("\uFFFD]2;pwned\uFFFDsecond line")) << screen();
    EXPECT_NE(pane_flag("pane_title"), "pwned\n");
    EXPECT_NE(screen().find("Workers \u203A run-7"), std::string::npos) << screen();
    tmux({"send-keys", "c"});
    ASSERT_TRUE(wait_for_screen("Copied to clipboard")) << screen();
    const std::string logs = "first line\n\x1b]2;pwned\asecond line\n";
    ASSERT_TRUE(TmuxServer::wait_for([&] { return tmux({"show-buffer"}).out == logs; })) << tmux({"show-buffer"}).out;

    tmux({"send-keys", "q"});
    EXPECT_EQ(wait_for_exit_status(), "0\n");
    expect_terminal_restored();

    // Every request carried the token and went to the workspace's operations.
    ASSERT_FALSE(svc.requests().empty());
    for (const auto& request : svc.requests()) {
        EXPECT_EQ(request.header("authorization"), "Bearer tok-e2e") << request.path;
        EXPECT_TRUE(request.path.starts_with("/api/v3/workers")) << request.path;
    }
}

// A screen as capture-pane shows it with its colours, its digits masked
// (ages move while a test reads it) but for those of the colour sequences.
std::string without_digits(std::string screen) {
    bool in_sequence = false;
    for (char& c : screen) {
        if (c == '\x1b') {
            in_sequence = true;
        } else if (in_sequence) {
            in_sequence = c != 'm';
        } else if (c >= '0' && c <= '9') {
            c = '#';
        }
    }
    return screen;
}

TEST_F(WorkersTui, AfterEachKeyTheScreenIsTheWholeFrameOfAResize) {
    // Names and a key holding characters whose width terminals disagree on,
    // and names of characters they agree on.
    std::string workers = R"({"workers":[)";
    const std::vector<std::string> names{R"(line\u2028sep)", R"(para\u2029sep)", R"(\ufeffbom first)", R"(zw\ufeffnbsp)",
                                         R"(dev \ud83d\udc69\u200d\ud83d\udcbb)", R"(cafe\u0301 \u540d\u524d)"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        workers += (i ? "," : "") + std::string(R"({"workerId":"w-)") + std::to_string(i + 1) + R"(","name":")" + names[i] +
                   R"(","spaceId":"s","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"})";
    }
    svc.on_operation("workersListWorkers", Reply::json(workers + "]}"));
    svc.on_operation("workersListCapabilities", Reply::json(R"({"capabilities":[{"_tag":"sync","key":"key\u2028two"}]})"));
    start_dashboard(false, 40);
    ASSERT_TRUE(wait_for_screen("Worker ID      w-1")) << screen();
    EXPECT_NE(screen().find("\u2502\u25B8 line\uFFFDsep "), std::string::npos) << screen();
    EXPECT_NE(screen().find("\u2502  dev \U0001F469\U0001F4BB "), std::string::npos) << screen();
    EXPECT_NE(screen().find("\u2502  cafe\u0301 \u540D\u524D "), std::string::npos) << screen();

    const auto styled = [&] { return tmux({"capture-pane", "-p", "-e"}).out; };
    // Each key, and what its frame shows (besides any change at all).
    struct Step {
        std::string key;
        std::string shows;
        std::string hides;
    };
    const std::vector<Step> steps{
        {"L", "Activity Log", ""},
        {"L", "", "Activity Log"},
        {"Down", "Worker ID      w-2", ""},
        {"Down", "Worker ID      w-3", ""},
        {"Up", "Worker ID      w-2", ""},
        {"Tab", "", ""},  // the detail pane focused: its border's colour
        {"Enter", "Workers \u203A key\uFFFDtwo", ""},
        {"Escape", "", "Workers \u203A key"},
        {"?", "Show this help", ""},
        {"x", "", "Show this help"},
    };
    std::string before = styled();
    for (const auto& step : steps) {
        tmux({"send-keys", step.key});
        // Drawn, and settled: nothing loading, no health check under way.
        std::string partial;
        ASSERT_TRUE(TmuxServer::wait_for([&] {
            partial = styled();
            const std::string text = screen();
            return partial != before && text.find(step.shows) != std::string::npos &&
                   (step.hides.empty() || text.find(step.hides) == std::string::npos) &&
                   text.find("Loading") == std::string::npos && text.find("\u2026") == std::string::npos;
        })) << step.key << "\n" << screen();
        before = partial;
        // Away and back: a whole frame at the first size, then at this one.
        tmux({"resize-window", "-x", "100", "-y", "30"});
        ASSERT_TRUE(TmuxServer::wait_for([&] {
            const std::string s = screen();
            const std::string first = s.substr(0, s.find('\n'));
            return first.ends_with("\u256E") && utf8_char_count(first) == 100;
        })) << screen();
        tmux({"resize-window", "-x", "120", "-y", "40"});
        std::string whole;
        EXPECT_TRUE(TmuxServer::wait_for([&] { return without_digits(whole = styled()) == without_digits(partial); }))
            << "after " << step.key << ", drawn in part:\n" << partial << "drawn whole:\n" << whole;
    }
}

// A signal from outside (not a key: in raw mode Ctrl+C is a key press).
class WorkersTuiSignal : public WorkersTui, public ::testing::WithParamInterface<EndSignal> {};

TEST_P(WorkersTuiSignal, PutsTheTerminalBackAndEndsBySignal) {
    start_dashboard();
    ASSERT_TRUE(wait_for_screen("alpha")) << screen();
    ASSERT_TRUE(std::filesystem::exists(file("pid")));
    const pid_t pid = std::stoi(sandbox.read_file(file("pid")));
    ASSERT_EQ(::kill(pid, GetParam().number), 0);
    EXPECT_EQ(wait_for_exit_status(), std::to_string(128 + GetParam().number) + "\n")
        << "the shell saw the process end by the signal";
    expect_terminal_restored();
}

INSTANTIATE_TEST_SUITE_P(EachEndSignal, WorkersTuiSignal, ::testing::ValuesIn(kEndSignals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmr::e2e

// The workspace picker on a real terminal: tmux runs the probe in a detached
// 80x24 pane, the test presses keys and reads the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using lmr::testing::TempDir;

class TmuxPicker : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lmr::platform::find_on_path("tmux")) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "tmux is needed to test the picker";
            GTEST_SKIP() << "tmux is not installed";
        }
        socket_ = "lmr-picker-" + std::to_string(::getpid());
        dir.mkdir("home");
        dir.write("home/workspaces.json", R"({"version": "1", "environments": {"prod": {
            "w1": {"id": "w1", "name": "Alpha"},
            "w2": {"id": "w2", "name": "beta"},
            "w3": {"id": "w3", "name": "gamma"}}}})");
        dir.write("home/config.json", R"({"version": "1", "defaultWorkspaceIds": {"prod": "w2"}})");
    }

    void TearDown() override { tmux({"kill-server"}); }

    lmr::platform::ProcessResult tmux(std::vector<std::string> args) {
        lmr::platform::ProcessSpec spec;
        spec.argv = {"tmux", "-L", socket_};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.env_overrides = {{"TMUX_TMPDIR", dir.path().string()}};
        spec.env_overrides["TMUX"] = "";
        auto run = lmr::platform::run_process(spec);
        return run ? *run : lmr::platform::ProcessResult{};
    }

    // Starts the probe in a fresh pane; the terminal settings are saved
    // before and after it, and its exit code is written when it ends.
    void start_probe() {
        std::string d = dir.path().string();
        std::string script = "stty -g > " + d + "/stty-before; LUMORA_HOME=" + d + "/home " + LMR_PICKER_PROBE +
                             " > " + d + "/out; echo $? > " + d + "/rc.tmp; stty -g > " + d +
                             "/stty-after; mv " + d + "/rc.tmp " + d + "/rc; sleep 30";
        tmux({"new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", script});
    }

    std::string screen() { return tmux({"capture-pane", "-p"}).out; }

    // Waits up to five seconds for `text` to appear on the screen.
    bool wait_for_screen(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::optional<std::string> wait_for_exit_code() {
        for (int i = 0; i < 100; ++i) {
            if (std::filesystem::exists(dir / "rc")) return TempDir::read(dir / "rc");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    TempDir dir;
    std::string socket_;
};

TEST_F(TmuxPicker, PreselectsTheDefaultMovesWithArrowsAndChoosesWithEnter) {
    start_probe();
    ASSERT_TRUE(wait_for_screen("\u276f beta")) << screen();
    EXPECT_NE(screen().find("Select a workspace"), std::string::npos);

    tmux({"send-keys", "Down"});
    ASSERT_TRUE(wait_for_screen("\u276f gamma")) << screen();
    tmux({"send-keys", "Down"});
    ASSERT_TRUE(wait_for_screen("\u276f Alpha")) << "wraps around: " << screen();
    tmux({"send-keys", "Up", "Up"});
    ASSERT_TRUE(wait_for_screen("\u276f beta")) << screen();
    tmux({"send-keys", "Enter"});

    EXPECT_EQ(wait_for_exit_code(), "0\n");
    EXPECT_EQ(TempDir::read(dir / "out"), "w2\n");
    EXPECT_NE(screen().find("Select a workspace: beta"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("gamma"), std::string::npos) << "the list is cleared: " << screen();
    EXPECT_EQ(TempDir::read(dir / "stty-before"), TempDir::read(dir / "stty-after")) << "the terminal is put back";
}

TEST_F(TmuxPicker, CtrlCFailsThePromptAndPutsTheTerminalBack) {
    start_probe();
    ASSERT_TRUE(wait_for_screen("\u276f beta")) << screen();
    tmux({"send-keys", "C-c"});

    EXPECT_EQ(wait_for_exit_code(), "1\n");
    EXPECT_NE(screen().find("error: Prompt failed"), std::string::npos) << screen();
    EXPECT_EQ(TempDir::read(dir / "out"), "");
    EXPECT_EQ(TempDir::read(dir / "stty-before"), TempDir::read(dir / "stty-after"));
}

}  // namespace

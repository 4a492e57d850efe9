// The workspace picker on a real terminal: tmux runs the probe in a detached
// 80x24 pane, the test presses keys and reads the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "support/tmux_server.hpp"

namespace {

using lmr::testing::TempDir;
using lmr::testing::TmuxServer;

// Runs the picker probe in a tmux pane against a prepared home directory and checks both ends of
// it: what the screen shows and what lands in files. The probe's standard output goes to a file,
// so the chosen ID is read apart from the prompt drawn on the pane. Tests wait for the marked
// entry before sending keys, and for the exit code before they read the output and terminal
// settings.
class TmuxPicker : public ::testing::Test {
protected:
    void SetUp() override {
        if (!lmr::platform::find_on_path("tmux")) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") FAIL() << "tmux is needed to test the picker";
            GTEST_SKIP() << "tmux is not installed";
        }
        dir.mkdir("home");
        dir.write("home/workspaces.json", R"({"version": "1", "environments": {"prod": {
            "w1": {"id": "w1", "name": "Alpha"},
            "w2": {"id": "w2", "name": "beta"},
            "w3": {"id": "w3", "name": "gamma"}}}})");
        // The default is the middle entry, so finding it marked at the start cannot be mistaken
        // for a picker that just marks the first one.
        dir.write("home/config.json", R"({"version": "1", "defaultWorkspaceIds": {"prod": "w2"}})");
    }

    lmr::platform::ProcessResult tmux(std::vector<std::string> args) { return server.run(std::move(args)); }

    // Starts the probe in a fresh pane; the terminal settings are saved
    // before and after it, and its exit code is written when it ends.
    void start_probe() {
        std::string d = dir.path().string();
        // rc is renamed into place last, so its presence means that out and stty-after are
        // finished. The sleep keeps the pane open for reading the screen afterwards.
        std::string script = "stty -g > " + d + "/stty-before; LUMORA_HOME=" + d + "/home " + LMR_PICKER_PROBE +
                             " > " + d + "/out; echo $? > " + d + "/rc.tmp; stty -g > " + d +
                             "/stty-after; mv " + d + "/rc.tmp " + d + "/rc; sleep 30";
        tmux({"new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", script});
    }

    std::string screen() { return server.screen(); }
    bool wait_for_screen(const std::string& text) { return server.wait_for_screen(text); }

    std::optional<std::string> wait_for_exit_code() {
        // Gives up after ten seconds with an empty optional, which equals no exit code text.
        if (!TmuxServer::wait_for([&] { return std::filesystem::exists(dir / "rc"); })) return std::nullopt;
        return TempDir::read(dir / "rc");
    }

    TempDir dir;
    // Must follow dir: it takes its path, and is destroyed before it, while the socket directory
    // still exists.
    TmuxServer server{"lmr-picker", dir.path()};
};

TEST_F(TmuxPicker, PreselectsTheDefaultMovesWithArrowsAndChoosesWithEnter) {
    start_probe();
    ASSERT_TRUE(wait_for_screen("\u276f beta")) << screen();
    EXPECT_NE(screen().find("Select a workspace"), std::string::npos);

    tmux({"send-keys", "Down"});
    ASSERT_TRUE(wait_for_screen("\u276f gamma")) << screen();
    tmux({"send-keys", "Down"});
    ASSERT_TRUE(wait_for_screen("\u276f Alpha")) << "wraps around: " << screen();
    // Wraps the other way as well: from Alpha the first Up goes to gamma, the second to beta.
    tmux({"send-keys", "Up", "Up"});
    ASSERT_TRUE(wait_for_screen("\u276f beta")) << screen();
    tmux({"send-keys", "Enter"});

    EXPECT_EQ(wait_for_exit_code(), "0\n");
    EXPECT_EQ(TempDir::read(dir / "out"), "w2\n");
    EXPECT_NE(screen().find("Select a workspace: beta"), std::string::npos) << screen();
    // gamma was not chosen, so it could only be on screen as a leftover of the list; beta would
    // still appear in the answer line.
    EXPECT_EQ(screen().find("gamma"), std::string::npos) << "the list is cleared: " << screen();
    EXPECT_EQ(TempDir::read(dir / "stty-before"), TempDir::read(dir / "stty-after")) << "the terminal is put back";
}

// A key by its tmux send-keys name, and the text the probe must print after "cause: " when that
// key is pressed.
struct FailingKey {
    const char* key;
    const char* cause;
};

// Adds only the parameter interface, since TmuxPicker already derives from Test and TestWithParam
// would bring in a second Test base.
class TmuxPickerFails : public TmuxPicker, public ::testing::WithParamInterface<FailingKey> {};

TEST_P(TmuxPickerFails, WithoutAChoiceAndPutsTheTerminalBack) {
    start_probe();
    // The key must wait for the prompt: a Ctrl-C sent earlier could arrive as a plain interrupt
    // signal and end the probe without any message.
    ASSERT_TRUE(wait_for_screen("\u276f beta")) << screen();
    tmux({"send-keys", GetParam().key});

    EXPECT_EQ(wait_for_exit_code(), "1\n");
    // The closing newline makes the cause match to the end of its line, so extra words after it
    // would fail.
    EXPECT_NE(screen().find(std::string("error: Prompt failed\ncause: ") + GetParam().cause + "\n"), std::string::npos)
        << screen();
    EXPECT_EQ(screen().find("gamma"), std::string::npos) << "the list is cleared: " << screen();
    // The shell creates out even when nothing is printed, so an empty file means that no ID was
    // given.
    EXPECT_EQ(TempDir::read(dir / "out"), "");
    EXPECT_EQ(TempDir::read(dir / "stty-before"), TempDir::read(dir / "stty-after"));
}

// Esc offers no way out without a choice: it fails the prompt as Ctrl-C does.
INSTANTIATE_TEST_SUITE_P(Keys, TmuxPickerFails,
                         ::testing::Values(FailingKey{"C-c", "interrupted"}, FailingKey{"Escape", "Quit not allowed in this case"}),
                         [](const auto& info) { return std::string(info.param.key[0] == 'C' ? "CtrlC" : "Esc"); });

}  // namespace

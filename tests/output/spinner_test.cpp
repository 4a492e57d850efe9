#include "output/spinner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "output/console.hpp"
#include "support/screen_sink.hpp"

namespace lmr::output {
namespace {

constexpr std::string_view kFirstFrame = "\u280b";


TEST(Spinner, DrawsNothingWhenStderrIsNotATerminal) {
    StringSink out, err(false);
    MapEnv env;
    Console console{out, err, false, env};
    {
        auto spinner = start_spinner(console, "Deploying");
        spinner.set_message("Still deploying");
        spinner.finish_with_message("Deployed");
    }
    EXPECT_EQ(err.text(), "");
}

TEST(Spinner, FinishingLeavesTheMarkClearingLeavesNothing) {
    StringSink out, err(true);
    MapEnv env{{"NO_COLOR", "1"}};
    Console console{out, err, false, env};
    {
        auto spinner = start_spinner(console, "Uploading");
        spinner.finish_with_message("Uploaded");
    }
    EXPECT_TRUE(err.text().starts_with("\r\x1b[2K" + std::string(kFirstFrame) + " Uploading")) << err.text();
    EXPECT_TRUE(err.text().ends_with("\r\x1b[2K\u2714 Uploaded\n")) << err.text();

    err.clear();
    { start_spinner(console, "Checking").finish_and_clear(); }
    EXPECT_TRUE(err.text().ends_with("Checking\r\x1b[2K")) << err.text();

    err.clear();
    { auto dropped = start_spinner(console, "Building"); }
    EXPECT_TRUE(err.text().ends_with("\u2714 Building\n")) << err.text();
}

// A message wider than the terminal is cut on the redrawn line, so that
// clearing it leaves nothing behind; the finished line keeps it whole.
TEST(Spinner, RedrawnLineFitsTheScreen) {
    const std::string message = "Installing dependencies with npm in my-very-long-project-name...";
    MapEnv env{{"NO_COLOR", "1"}};
    StringSink out;
    for (std::size_t width : {20u, 30u, 80u}) {
        SCOPED_TRACE(width);
        lmr::testing::ScreenSink cleared(width);
        Console on_cleared{out, cleared, false, env};
        start_spinner(on_cleared, message).finish_and_clear();
        EXPECT_EQ(cleared.screen(), "");

        lmr::testing::ScreenSink finished(width);
        Console on_finished{out, finished, false, env};
        start_spinner(on_finished, message).finish_with_message(message);
        // The finished line wraps as a printed line does, and only it stays.
        EXPECT_EQ(finished.screen(), lmr::testing::ScreenSink::wrapped("\u2714 " + message, width));
    }

    StringSink narrow(true);
    narrow.set_columns(30);
    Console on_narrow{out, narrow, false, env};
    start_spinner(on_narrow, message).finish_and_clear();
    EXPECT_TRUE(narrow.text().starts_with("\r\x1b[2K" + std::string(kFirstFrame) + " Installing dependencies wit\u2026\r"))
        << narrow.text();
}

// A message naming a word the user gave shows its controls by code point:
// the redrawn line is measured and cut on what it shows, so clearing it
// leaves nothing, and the finished line is the one row it reads.
TEST(Spinner, AWordInTheMessageShowsItsControls) {
    const std::string word = "G\x1b]0;T\x07" "E\r\nT\xc2\x9bS";
    const std::string shown = "G\\u{1b}]0;T\\u{7}E\\u{d}\\u{a}T\\u{9b}S";
    MapEnv env{{"NO_COLOR", "1"}};
    StringSink out;
    for (std::size_t width : {20u, 80u}) {
        SCOPED_TRACE(width);
        lmr::testing::ScreenSink cleared(width);
        Console on_cleared{out, cleared, false, env};
        start_spinner(on_cleared, "Extracting " + word).finish_and_clear();
        EXPECT_EQ(cleared.screen(), "");

        lmr::testing::ScreenSink finished(width);
        Console on_finished{out, finished, false, env};
        {
            auto spinner = start_spinner(on_finished, "Extracting " + word);
            spinner.set_message("Still extracting " + word);
            spinner.finish_with_message("Extracted " + word);
        }
        EXPECT_EQ(finished.screen(), lmr::testing::ScreenSink::wrapped("\u2714 Extracted " + shown, width));
    }
    StringSink err(true);
    Console console{out, err, false, env};
    start_spinner(console, "Extracting " + word).finish_with_message("Extracted " + word);
    EXPECT_TRUE(err.text().ends_with("\r\x1b[2K\u2714 Extracted " + shown + "\n")) << err.text();
}

// Redraws from the ticker and from new messages together stay within 20 a
// second: every redraw comes at least 50 ms after the one before it. Only an
// upper bound is checked, so a slow machine cannot make it fail.
TEST(Spinner, RedrawsAtMostTwentyTimesASecond) {
    StringSink out, err(true);
    MapEnv env{{"NO_COLOR", "1"}};
    Console console{out, err, false, env};
    auto begin = std::chrono::steady_clock::now();
    auto spinner = start_spinner(console, "Syncing");
    for (int i = 0; std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(500); ++i) {
        spinner.set_message("Syncing " + std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    spinner.finish_and_clear();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);

    // Every line starts by clearing the one before; the last clearing ends it.
    std::size_t redraws = 0;
    for (auto at = err.text().find("\r\x1b[2K"); at != std::string::npos; at = err.text().find("\r\x1b[2K", at + 1)) {
        ++redraws;
    }
    ASSERT_GE(redraws, 2u) << err.text();
    --redraws;
    // The first draw and one per full 50 ms after it.
    EXPECT_LE(redraws, 1 + static_cast<std::size_t>(elapsed.count() / 50)) << err.text();
}

// The one check on a real terminal: a pseudo-terminal's slave as standard
// error; the frames tick on their own and the finished line is green.
TEST(Spinner, TicksOnARealTerminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    {
        FdSink err(slave);
        StringSink out;
        MapEnv env{{"TERM", "xterm"}};
        Console console{out, err, false, env};
        ASSERT_TRUE(err.is_terminal());
        auto spinner = start_spinner(console, "Waiting");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        spinner.finish_with_message("Done");
    }
    std::string seen;
    char buf[4096];
    pollfd pfd{master, POLLIN, 0};
    while (::poll(&pfd, 1, 200) > 0) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find("Done") != std::string::npos) break;
    }
    ::close(slave);
    ::close(master);
    EXPECT_NE(seen.find("\x1b[32m\u280b\x1b[0m Waiting"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\x1b[32m\u2819\x1b[0m Waiting"), std::string::npos) << "the ticker advanced: " << seen;
    EXPECT_NE(seen.find("\x1b[32m\u2714\x1b[0m Done"), std::string::npos) << seen;
}

}  // namespace
}  // namespace lmr::output

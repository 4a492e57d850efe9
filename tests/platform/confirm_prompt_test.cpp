/*
 * Runs run_confirm on scripted keys and checks its answer or error together with the exact text it
 * drew. The table cases feed a queue that the key callback empties one press per call, while the
 * write callback appends to a string. The last test writes to a ScreenSink of a set width instead,
 * so that it compares the rows left on screen and not the bytes sent.
 */
#include "platform/confirm_prompt.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "support/screen_sink.hpp"

namespace lmr::platform {
namespace {

struct Case {
    std::string name;
    bool default_yes;
    std::vector<KeyPress> keys;
    std::optional<bool> answer;  // nothing: the prompt fails
    std::string screen;
    // Compared only when `answer` is nothing, so the cases that expect an answer leave it empty.
    std::string cause = {};  // why the prompt failed
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for the parameter.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Confirm : public ::testing::TestWithParam<Case> {};

TEST_P(Confirm, AnswersFromKeys) {
    const Case& c = GetParam();
    std::deque<KeyPress> keys(c.keys.begin(), c.keys.end());
    std::string screen;
    auto answer = run_confirm(
        {"Remove it?", c.default_yes},
        [&]() -> Step<KeyPress> {
            // front() on an empty deque is undefined, so running dry has to be an error;
            // EndOfInputFails expects its words back unchanged.
            if (keys.empty()) return std::unexpected(Cause("end of input"));
            auto k = keys.front();
            keys.pop_front();
            return k;
        },
        [&](std::string_view text) -> Step<void> {
            screen += text;
            return {};
        });
    if (c.answer) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, *c.answer);
    } else {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().text(), c.cause);
    }
    EXPECT_EQ(screen, c.screen);
}

const KeyPress kEnter{Key::Enter, {}};
KeyPress ch(std::string s) { return {Key::Char, std::move(s)}; }

// After an answer, "\r\x1b[K" returns to the first column and erases the row before the question
// is drawn again; a failure just ends the line. EscFails queues a "y" behind Escape, so an Escape
// ignored as Up is would show as a yes.
INSTANTIATE_TEST_SUITE_P(
    Keys, Confirm,
    ::testing::Values(Case{"EnterTakesNo", false, {kEnter}, false, "Remove it? [y/N] \r\x1b[KRemove it? no\n"},
                      Case{"EnterTakesYes", true, {kEnter}, true, "Remove it? [Y/n] \r\x1b[KRemove it? yes\n"},
                      Case{"OtherKeysAreIgnored",
                           false,
                           {ch("x"), {Key::Up, {}}, ch("Y")},
                           true,
                           "Remove it? [y/N] \r\x1b[KRemove it? yes\n"},
                      Case{"NAnswersNo", true, {ch("n")}, false, "Remove it? [Y/n] \r\x1b[KRemove it? no\n"},
                      Case{"CtrlCFails", false, {{Key::Interrupt, {}}}, std::nullopt, "Remove it? [y/N] \n", "interrupted"},
                      Case{"EscFails",
                           true,
                           {{Key::Escape, {}}, ch("y")},
                           std::nullopt,
                           "Remove it? [Y/n] \n",
                           "Quit not allowed in this case"},
                      Case{"EndOfInputFails", false, {}, std::nullopt, "Remove it? [y/N] \n", "end of input"}),
    [](const auto& info) { return info.param.name; });

// A question wider than the terminal wraps; the answer replaces all of its
// rows, so the screen holds the question once.
TEST(ConfirmOnScreen, ALongQuestionIsAnsweredInPlace) {
    // 67 characters, 74 with " [y/N] ": four rows at width 20, three at 30, one at 80.
    const std::string question = "Delete worker 'orders-sync' (3f2504e0-4f89-11d3-9a0c-0305e82c3301)?";
    for (std::size_t width : {20u, 30u, 80u}) {
        SCOPED_TRACE(width);
        lmr::testing::ScreenSink screen(width);
        std::deque<KeyPress> keys = {ch("y")};
        auto answer = run_confirm(
            {question, false},
            [&]() -> Step<KeyPress> {
                if (keys.empty()) return std::unexpected(Cause("end of input"));
                auto k = keys.front();
                keys.pop_front();
                return k;
            },
            [&](std::string_view text) { return screen.write(text); }, static_cast<int>(width));
        ASSERT_TRUE(answer);
        EXPECT_EQ(screen.screen(), lmr::testing::ScreenSink::wrapped(question + " yes", width));
    }
}

}  // namespace
}  // namespace lmr::platform

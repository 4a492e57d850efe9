// A prompt's question may name a word the user gave: each control in it is
// shown by its code point, and the rows a prompt goes back over are measured
// on what it drew, so a long question that wraps leaves only the answer.
#include <gtest/gtest.h>

#include <deque>

#include "platform/confirm_prompt.hpp"
#include "platform/line_prompt.hpp"
#include "platform/select_prompt.hpp"
#include "support/screen_sink.hpp"

namespace lmr::platform {
namespace {

const std::string kWord = "G\x1b]0;T\x07" "E\r\nT\xc2\x9bS";
const std::string kShown = "G\\u{1b}]0;T\\u{7}E\\u{d}\\u{a}T\\u{9b}S";

KeySource keys(std::deque<KeyPress> pressed) {
    return [pressed]() mutable -> Step<KeyPress> {
        if (pressed.empty()) return std::unexpected(Cause("end of input"));
        KeyPress k = pressed.front();
        pressed.pop_front();
        return k;
    };
}

const KeyPress kEnter{Key::Enter, {}};

// What a terminal `width` wide shows once the prompt is answered, drawn
// through the screen.
template <class Run>
std::string screen_after(std::size_t width, Run run) {
    lmr::testing::ScreenSink screen(width);
    run([&](std::string_view text) { return screen.write(text); }, static_cast<int>(width));
    return screen.screen();
}

TEST(PromptWords, TheQuestionShowsTheControlsOfTheWordItNames) {
    const std::string question = "Delete column " + kWord + " from table t?";
    const std::string shown = "Delete column " + kShown + " from table t?";
    for (std::size_t width : {20u, 80u}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(screen_after(width,
                               [&](const Draw& draw, int columns) {
                                   EXPECT_TRUE(run_confirm({question, false}, keys({{Key::Char, "y"}}), draw, columns));
                               }),
                  lmr::testing::ScreenSink::wrapped(shown + " yes", width));
        EXPECT_EQ(screen_after(width,
                               [&](const Draw& draw, int columns) {
                                   auto typed = run_line_prompt({"Directory (" + kWord + ")", "d" + kWord}, keys({kEnter}),
                                                                draw, columns);
                                   // The default is taken as handed in; only what is drawn shows it.
                                   EXPECT_EQ(typed.value_or(""), "d" + kWord);
                               }),
                  lmr::testing::ScreenSink::wrapped("Directory (" + kShown + ") (d" + kShown + "): d" + kShown, width));
        EXPECT_EQ(screen_after(width,
                               [&](const Draw& draw, int columns) {
                                   EXPECT_TRUE(run_select({"Pick for " + kWord, {"a", "b"}, 0, false}, keys({kEnter}), draw,
                                                          24, columns));
                               }),
                  lmr::testing::ScreenSink::wrapped("Pick for " + kShown + ": a", width));
    }
}

TEST(PromptWords, TheRawBytesDrawnHoldNoControlOfTheWord) {
    std::string drawn;
    auto draw = [&](std::string_view text) -> Step<void> {
        drawn += text;
        return {};
    };
    ASSERT_TRUE(run_confirm({"Remove " + kWord + "?", false}, keys({kEnter}), draw));
    EXPECT_EQ(drawn, "Remove " + kShown + "? [y/N] \r\x1b[KRemove " + kShown + "? no\n");
}

}  // namespace
}  // namespace lmr::platform

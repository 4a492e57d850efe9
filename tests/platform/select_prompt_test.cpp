/*
 * Runs the select prompt without a terminal: scripted keys go in through a KeySource, and what it
 * draws comes out through a Draw callback. Most cases compare the exact bytes collected, escape
 * sequences included, so a change to the drawing breaks them even when the choice stays right. The
 * width case draws into a ScreenSink instead and compares what is left on the screen.
 */
#include "platform/select_prompt.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "support/screen_sink.hpp"

namespace lmr::platform {
namespace {

// Both callbacks capture this, so a Script has to stay in place and outlive the run that uses
// them. Running out of keys gives an error rather than blocking, so a prompt that asks for too
// many fails the test instead of hanging it.
struct Script {
    std::deque<KeyPress> keys;
    std::string drawn;

    KeySource source() {
        return [this]() -> Step<KeyPress> {
            if (keys.empty()) return std::unexpected(Cause("end of input"));
            KeyPress k = keys.front();
            keys.pop_front();
            return k;
        };
    }
    Draw draw() {
        return [this](std::string_view text) -> Step<void> {
            drawn += text;
            return {};
        };
    }
};

KeyPress key(Key k) { return KeyPress{k, {}}; }

// Two labels differ only in case, so a choice is told by its index and not by its text.
SelectPrompt three(std::size_t default_index) {
    return SelectPrompt{"Select a workspace", {"Alpha", "alpha", "beta"}, default_index, true};
}

TEST(SelectPrompt, ArrowsMoveAndWrapAndEnterChooses) {
    struct Case {
        std::size_t default_index;
        std::vector<Key> keys;
        std::size_t chosen;
    };
    // With three items, Up from 0 wraps to 2 and Down from 2 wraps to 0. The last row sends keys
    // that neither move nor end the prompt, so Enter still takes index 1.
    const Case cases[] = {
        {0, {Key::Enter}, 0},
        {2, {Key::Enter}, 2},
        {0, {Key::Down, Key::Down, Key::Enter}, 2},
        {0, {Key::Up, Key::Enter}, 2},
        {2, {Key::Down, Key::Enter}, 0},
        {1, {Key::Char, Key::Left, Key::EndOfInput, Key::Tab, Key::Enter}, 1},
    };
    for (const auto& c : cases) {
        Script s;
        for (Key k : c.keys) s.keys.push_back(key(k));
        auto chosen = run_select(three(c.default_index), s.source(), s.draw(), 24);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(*chosen, c.chosen);
    }
}

TEST(SelectPrompt, DrawsTheMarkerInBoldGreenAndEndsWithTheChoice) {
    Script s;
    s.keys = {key(Key::Down), key(Key::Enter)};
    ASSERT_TRUE(run_select(three(0), s.source(), s.draw(), 24));
    const std::string first = "\x1b[?25lSelect a workspace\n\x1b[1;32m\u276f\x1b[0m Alpha\n  alpha\n  beta";
    // The last item is drawn without a newline, so the cursor rests on the fourth row. Going up 3
    // reaches the title, and everything from there down is erased.
    const std::string redraw = "\r\x1b[3A\x1b[J";
    const std::string second = "Select a workspace\n  Alpha\n\x1b[1;32m\u276f\x1b[0m alpha\n  beta";
    EXPECT_EQ(s.drawn, first + redraw + second + redraw + "Select a workspace: alpha\n\x1b[?25h");
}

TEST(SelectPrompt, EscInterruptAndLostInputFailAndPutTheCursorBack) {
    struct Case {
        std::vector<Key> keys;
        std::string cause;
    };
    // Enter after Escape is never acted on, and an empty script fails after the first drawing.
    const Case cases[] = {
        {{Key::Down, Key::Interrupt}, "interrupted"},
        {{Key::Down, Key::Escape, Key::Enter}, "Quit not allowed in this case"},
        {{}, "end of input"},
    };
    for (const auto& c : cases) {
        Script s;
        for (Key k : c.keys) s.keys.push_back(key(k));
        auto chosen = run_select(three(0), s.source(), s.draw(), 24);
        ASSERT_FALSE(chosen) << c.cause;
        EXPECT_EQ(chosen.error().text(), c.cause);
        EXPECT_TRUE(s.drawn.ends_with("\x1b[J\x1b[?25h")) << c.cause;
    }
}

TEST(SelectPrompt, ShowsAWindowOfALongListAndStripsControlCharacters) {
    SelectPrompt prompt{"Pick", {}, 9, false};
    for (int i = 0; i < 10; ++i) prompt.items.push_back("w" + std::to_string(i));
    // The escape byte and the newline are dropped, while the printable "]evil" between them stays.
    prompt.items[9] = "w9\x1b]evil\n";
    Script s;
    s.keys = {key(Key::Enter)};
    auto chosen = run_select(prompt, s.source(), s.draw(), 5);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, 9u);
    // Three rows of items fit; the preselected last item is in view.
    EXPECT_EQ(s.drawn, "\x1b[?25lPick\n  w7\n  w8\n\u276f w9]evil\r\x1b[3A\x1b[JPick: w9]evil\n\x1b[?25h");
}

// Items wider than the terminal are cut, so that moving and choosing erase
// exactly the rows the list took and the screen keeps only the answer.
TEST(SelectPrompt, LongItemsAreCutToTheWidth) {
    SelectPrompt prompt{"Select a workspace for this project", {"Acme Corporation Engineering (11111111-2222)", "b"}, 0, true};
    for (int width : {20, 30, 80}) {
        SCOPED_TRACE(width);
        lmr::testing::ScreenSink screen(static_cast<std::size_t>(width));
        Script s;
        // Down then Up comes back to item 0 but forces two redraws, so a row that wrapped would
        // leave remains above the answer.
        s.keys = {key(Key::Down), key(Key::Up), key(Key::Enter)};
        auto draw = [&](std::string_view text) { return screen.write(text); };
        auto chosen = run_select(prompt, s.source(), draw, 24, width);
        ASSERT_TRUE(chosen);
        // The answer line is printed once and may wrap as any printed line.
        EXPECT_EQ(screen.screen(),
                  lmr::testing::ScreenSink::wrapped(
                      "Select a workspace for this project: Acme Corporation Engineering (11111111-2222)", width));
    }
    Script s;
    s.keys = {key(Key::Enter)};
    ASSERT_TRUE(run_select(prompt, s.source(), s.draw(), 24, 20));
    // Each cut row fills 20 columns exactly: the title keeps 19 characters plus the ellipsis, the
    // item 17 after the two of its marker.
    EXPECT_TRUE(s.drawn.starts_with("\x1b[?25lSelect a workspace \u2026\n\x1b[1;32m\u276f\x1b[0m Acme Corporation \u2026\n  b\r"))
        << s.drawn;
}

}  // namespace
}  // namespace lmr::platform

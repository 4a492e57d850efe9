// No table of widths knows every terminal: where a terminal counts a
// character's columns otherwise than the dashboard's cells do, the frame
// writer must keep that from moving any other glyph. Every code point is
// taken through the glyph mapping and, where the glyph drawn is the
// character itself and a terminal counts it otherwise (glibc's wcwidth, as
// tmux; or East Asian width and emoji presentation, as terminals with their
// own tables), drawn among plain letters onto a screen of that terminal,
// frame after frame, each drawn in part and whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "support/emoji_terminal_columns.hpp"
#include "support/terminal_screen.hpp"
#include "tui/term/render.hpp"
#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {
namespace {

using lmr::testing::Terminal;
using lmr::testing::TerminalScreen;

std::string utf8(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

constexpr std::uint16_t kColumns = 12;

// The screen after `frame` was drawn onto a fresh writer.
TerminalScreen whole(const std::string& frame, Terminal terminal) {
    FrameWriter writer;
    TerminalScreen screen(kColumns, 1, terminal);
    writer.begin(Rect{0, 0, kColumns, 1}).set_string(0, 0, frame, {});
    screen.feed(writer.finish());
    return screen;
}

// What goes wrong with `glyph` among plain letters on `terminal`, frame
// after frame: the letter after it, the letter before it, the glyph itself
// (to letters as wide as it, then to each of `variants`) change in turn, and
// it moves. Empty when nothing does: each frame drawn in part leaves what it
// leaves drawn whole, and the last letter stands in the column the buffer
// gives it.
std::string harm(const std::string& glyph, const std::string& stand_in, Terminal terminal, const std::vector<std::string>& variants = {}) {
    std::vector<std::string> frames{
        "ab" + glyph + "cd", "ab" + glyph + "xd", "ab" + glyph + "cd", "aX" + glyph + "cd",     "ab" + glyph + "cd",
        "ab" + stand_in + "cd", "ab" + glyph + "cd", "abc" + glyph + "d", "ab" + glyph + "cd",
    };
    for (const auto& variant : variants) {
        frames.push_back("ab" + variant + "cd");
        frames.push_back("ab" + glyph + "cd");
    }
    FrameWriter writer;
    TerminalScreen screen(kColumns, 1, terminal);
    for (const auto& frame : frames) {
        Buffer& buf = writer.begin(Rect{0, 0, kColumns, 1});
        buf.set_string(0, 0, frame, {});
        std::uint16_t last = 0;
        for (std::uint16_t x = 0; x < kColumns; ++x) {
            if (buf.at(x, 0).symbol == "d") last = x;
        }
        screen.feed(writer.finish());
        const TerminalScreen drawn_whole = whole(frame, terminal);
        if (screen.row(0) != drawn_whole.row(0)) {
            return "\"" + frame + "\" drawn in part: \"" + screen.row(0) + "\", whole: \"" + drawn_whole.row(0) + "\"";
        }
        if (drawn_whole.cell(0, last) != "d") return "\"" + frame + "\" drawn whole moves its last letter: \"" + drawn_whole.row(0) + "\"";
    }
    return {};
}

struct Count {
    const char* name;
    Terminal terminal;
};

TEST(GlyphWidths, EveryCharacterATerminalCountsOtherwiseIsPlacedByTheWriter) {
    // The model must count columns as the C library does, or it proves nothing.
    ASSERT_EQ(lmr::testing::glibc_columns(0x4E2D), 2) << "the screen model needs the C.UTF-8 locale";
    ASSERT_TRUE(lmr::testing::emoji_terminal_columns_known()) << "ICU could not be opened";

    const std::vector<Count> counts{
        {"glibc's wcwidth (tmux)", Terminal{}},
        {"East Asian width and emoji presentation", Terminal{lmr::testing::emoji_terminal_columns}},
    };
    for (const auto& count : counts) {
        std::size_t differing = 0;
        std::size_t harmed = 0;
        for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const std::string text = utf8(c);
            const Glyph g = glyph_at(text, 0);
            if (g.bytes != text) continue;  // drawn as U+FFFD, or left out
            const int columns = count.terminal.columns_of(c);
            // A mark advances no column whether the terminal joins it or drops it.
            if (columns == g.width || (g.width == 0 && columns < 0)) continue;
            ++differing;
            // A mark is drawn on a letter; a glyph is replaced by letters as wide.
            const std::string glyph = g.width == 0 ? "e" + text : text;
            const std::string stand_in(static_cast<std::size_t>(std::max(g.width, 1)), 'z');
            std::string wrong = g.uncertain ? harm(glyph, stand_in, count.terminal) : "counted as certain";
            if (!wrong.empty() && ++harmed <= 10) {
                ADD_FAILURE() << count.name << ": U+" << std::hex << std::uppercase << static_cast<unsigned>(c) << " (" << g.width
                              << " columns, the terminal's " << std::dec << columns << "): " << wrong;
            }
        }
        EXPECT_EQ(harmed, 0u) << count.name << ": " << harmed << " of " << differing << " characters counted otherwise";
        // The counts do differ, on thousands of characters (those newer than
        // the C library) and on the flags' letters.
        EXPECT_GT(differing, 20u) << count.name;
    }
}

TEST(GlyphWidths, CharactersWithoutAWidthAreStandInsAndSomeGetTheTerminalsWidth) {
    struct Case {
        char32_t c;
        std::string drawn;
        int width;
        bool uncertain;
    };
    const std::vector<Case> cases{
        // Unassigned, and noncharacters: no terminal knows their width.
        {0x0378, "\uFFFD", 1, false},
        {0x2FFFF, "\uFFFD", 1, false},
        {0xFFFE, "\uFFFD", 1, false},
        {0xFDD0, "\uFFFD", 1, false},
        {0x10FFFF, "\uFFFD", 1, false},
        // Hangul jamo that follow a syllable's first join it, as U+1160–11FF do.
        {0xD7B0, "\uD7B0", 0, true},
        {0xD7FB, "\uD7FB", 0, true},
        {0x1161, "\u1161", 0, false},
        // Counted as wide as the C library draws them.
        {0x4DC0, "\u4DC0", 2, true},
        {0x3248, "\u3248", 2, true},
        // Newer than the C library's tables, emoji and their parts.
        {0x1FA77, "\U0001FA77", 2, true},
        {0x1FAE8, "\U0001FAE8", 2, true},
        {0x1F680, "\U0001F680", 2, true},
        {0x2764, "\u2764", 1, true},
        {0xFE0F, "\uFE0F", 0, true},
        {0x1F3FD, "\U0001F3FD", 2, true},
        {0x1F1EF, "\U0001F1EF", 1, true},
        {0xE000, "\uE000", 1, true},
        {0x0903, "\u0903", 1, true},  // a spacing mark
        // Scripts and symbols whose widths every terminal has long agreed on.
        {0x00E9, "\u00E9", 1, false},
        {0x0301, "\u0301", 0, false},
        {0x4E2D, "\u4E2D", 2, false},
        {0xD55C, "\uD55C", 2, false},
        {0x3042, "\u3042", 2, false},
        {0x0416, "\u0416", 1, false},
        {0x2500, "\u2500", 1, false},
        {0x256D, "\u256D", 1, false},
        {0x25B8, "\u25B8", 1, false},
        {0x2191, "\u2191", 1, false},
        {0x26A0, "\u26A0", 1, false},
        {0x00B0, "\u00B0", 1, true},  // a symbol: terminals have counted some anew
    };
    for (const auto& k : cases) {
        const std::string text = utf8(k.c);
        const Glyph g = glyph_at(text, 0);
        EXPECT_EQ(std::string(g.bytes), k.drawn) << std::hex << static_cast<unsigned>(k.c);
        EXPECT_EQ(g.width, k.width) << std::hex << static_cast<unsigned>(k.c);
        EXPECT_EQ(g.uncertain, k.uncertain) << std::hex << static_cast<unsigned>(k.c);
    }
}

// Sequences a terminal may draw as one emoji two columns wide, or as one
// cluster, on such a terminal as well as on one that draws their parts: each
// is placed, and a change to one part of it (its skin tone, its emoji, its
// letter) redraws all of it.
TEST(GlyphWidths, EmojiSequencesArePlacedWhereverATerminalJoinsThem) {
    struct Sequence {
        std::string text;
        std::vector<std::string> variants;
    };
    const std::vector<Sequence> sequences{
        {"\u2764\uFE0F", {"\u270C\uFE0F", "\u2764"}},
        {"\U0001F44D\U0001F3FD", {"\U0001F44D\U0001F3FF", "\U0001F44B\U0001F3FD", "\U0001F44Dzz"}},
        {"1\uFE0F\u20E3", {"#\uFE0F\u20E3"}},
        {"\U0001F1EF\U0001F1F5", {"\U0001F1EF\U0001F1F2", "\U0001F1EFz"}},
        {"\U0001F1FA", {"\U0001F1F8"}},
        {"\U0001F44B\U0001F3FF\U0001F3FB", {"\U0001F44B\U0001F3FF\U0001F3FC"}},
        {"\u0915\u093F", {"\u0916\u093F", "\u0915\u0940", "\u0915z"}},  // a letter and its spacing mark
    };
    const std::vector<Count> counts{
        {"glibc's wcwidth (tmux)", Terminal{}},
        {"glibc's wcwidth, clusters joined", Terminal{lmr::testing::glibc_columns, true, lmr::testing::is_spacing_mark}},
        {"emoji presentation", Terminal{lmr::testing::emoji_terminal_columns}},
        {"emoji presentation, clusters joined", Terminal{lmr::testing::emoji_terminal_columns, true, lmr::testing::is_spacing_mark}},
    };
    for (const auto& count : counts) {
        for (const auto& sequence : sequences) {
            Buffer buf(Rect{0, 0, kColumns, 1});
            const std::uint16_t width = buf.set_string(0, 0, sequence.text, {});
            EXPECT_EQ(harm(sequence.text, std::string(width, 'z'), count.terminal, sequence.variants), "") << count.name << ": " << sequence.text;
        }
    }
}

TEST(GlyphWidths, AFlagsLettersShareOneCellAndMarksAddTheirUncertainty) {
    Buffer buf(Rect{0, 0, 8, 1});
    buf.set_string(0, 0, "\U0001F1EF\U0001F1F5\U0001F1FAe\u0301\u2764\uFE0Fx", {});
    EXPECT_EQ(buf.at(0, 0).symbol, "\U0001F1EF\U0001F1F5");
    EXPECT_EQ(buf.at(1, 0).symbol, "");
    EXPECT_EQ(buf.at(2, 0).symbol, "\U0001F1FA");
    EXPECT_EQ(buf.at(3, 0).symbol, "e\u0301");
    EXPECT_EQ(buf.at(4, 0).symbol, "\u2764\uFE0F");
    // The columns a terminal may draw each over: two for each uncertain
    // character, none for a glyph every terminal draws in its own.
    const std::vector<std::uint16_t> reach{4, 0, 2, 0, 4, 0};
    for (std::uint16_t x = 0; x < reach.size(); ++x) EXPECT_EQ(buf.at(x, 0).reach, reach[x]) << x;
    buf.set_string(0, 0, "ab", {});
    EXPECT_EQ(buf.at(0, 0).reach, 0);
}

}  // namespace
}  // namespace lmr::tui

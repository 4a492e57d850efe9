#include <gtest/gtest.h>

#include "tui/term/keys.hpp"
#include "tui/term/render.hpp"
#include "tui/toolkit/widgets.hpp"
#include "screen_text.hpp"

namespace lmr::tui {
namespace {

using namespace testing;

TEST(CellBuffer, ServiceTextCannotReachTheTerminalAsCommands) {
    Buffer buf(Rect{0, 0, 12, 1});
    // ESC, an OSC 52 sequence, a C1 CSI (U+009B), DEL and a tab.
    buf.set_string(0, 0, "a\x1b]52;c\x07\xC2\x9B\x7f\tz", {});
    EXPECT_EQ(buf.row_text(0), "a\uFFFD]52;c\uFFFD\uFFFD\uFFFD z");
    // The frame written for it holds no ESC but the ones the writer makes.
    FrameWriter writer;
    writer.begin(Rect{0, 0, 12, 1}).set_string(0, 0, "\x1b[2J\x1b]0;t\x07", {});
    std::string out = writer.finish();
    EXPECT_EQ(out.find("\x1b[2J", 10), std::string::npos);
    EXPECT_EQ(out.find("\x1b]"), std::string::npos);
    EXPECT_EQ(out.find('\x07'), std::string::npos);
}

TEST(CellBuffer, WideGlyphsTakeTwoCellsAndAreNeverSplit) {
    Buffer buf(Rect{0, 0, 5, 2});
    EXPECT_EQ(buf.set_string(0, 0, "日本語", {}), 4);  // the third does not fit whole
    EXPECT_EQ(buf.at(0, 0).symbol, "日");
    EXPECT_EQ(buf.at(1, 0).symbol, "");
    EXPECT_EQ(buf.at(2, 0).symbol, "本");
    EXPECT_EQ(buf.at(4, 0).symbol, " ");
    // Overwriting the second half of a wide glyph blanks its first half.
    buf.set_string(1, 0, "x", {});
    EXPECT_EQ(buf.row_text(0), " x本 ");
    // A combining mark joins the glyph before it.
    buf.set_string(0, 1, "e\u0301x", {});
    EXPECT_EQ(buf.at(0, 1).symbol, "e\u0301");
    EXPECT_EQ(buf.at(1, 1).symbol, "x");
}

TEST(CellBuffer, StylesLayerAndColoursReset) {
    Buffer buf(Rect{0, 0, 4, 1});
    buf.set_string(0, 0, "ab", fg(Color::Red).bold());
    buf.set_style(Rect{1, 0, 3, 1}, Style{}.with_bg(Color::DarkGray).dim());
    EXPECT_EQ(fg_row(buf, 0), "rr..");
    EXPECT_EQ(bg_row(buf, 0), ".ddd");
    EXPECT_EQ(mod_row(buf, 0), "bBdd");
    buf.reset_colors();
    EXPECT_EQ(fg_row(buf, 0), "....");
    EXPECT_EQ(bg_row(buf, 0), "....");
    EXPECT_EQ(mod_row(buf, 0), "bBdd");
}

TEST(FrameWriter, WritesOnlyTheCellsThatChanged) {
    FrameWriter writer;
    Rect area{0, 0, 10, 3};
    writer.begin(area).set_string(0, 0, "hello", {});
    std::string first = writer.finish();
    EXPECT_TRUE(first.starts_with("\x1b[0m\x1b[2J"));

    writer.begin(area).set_string(0, 0, "hello", {});
    EXPECT_EQ(writer.finish(), "");  // a steady screen costs nothing

    auto& buf = writer.begin(area);
    buf.set_string(0, 0, "hellO", {});
    buf.set_string(2, 2, "x", fg(Color::DarkGray).bold());
    EXPECT_EQ(writer.finish(), "\x1b[1;5H\x1b[0mO\x1b[3;3H\x1b[0;1;90mx\x1b[0m");

    // A resize writes the whole frame again.
    writer.begin(Rect{0, 0, 4, 1}).set_string(0, 0, "ab", {});
    std::string resized = writer.finish();
    EXPECT_TRUE(resized.starts_with("\x1b[0m\x1b[2J"));
    EXPECT_NE(resized.find("ab  "), std::string::npos);
}

TEST(FrameWriter, SgrOfEveryNamedColour) {
    CellStyle s;
    s.fg = Color::DarkGray;
    s.bg = Color::DarkGray;
    s.modifiers = kBold | kDim;
    EXPECT_EQ(sgr_sequence(s), "\x1b[0;1;2;90;100m");
    s = CellStyle{Color::Cyan, Color::Reset, kNoModifier};
    EXPECT_EQ(sgr_sequence(s), "\x1b[0;36m");
}

struct KeyCase {
    std::string bytes;
    KeyCode code;
    std::string ch;
    bool ctrl;
};

TEST(KeyDecoder, DecodesTheKeysOfARawTerminal) {
    const std::vector<KeyCase> cases{
        {"\x1b[A", KeyCode::Up, "", false},      {"\x1bOB", KeyCode::Down, "", false}, {"\x1b[C", KeyCode::Right, "", false},
        {"\x1b[D", KeyCode::Left, "", false},    {"\x1b[Z", KeyCode::BackTab, "", false}, {"\t", KeyCode::Tab, "", false},
        {"\r", KeyCode::Enter, "", false},       {"\x7f", KeyCode::Backspace, "", false}, {"\x08", KeyCode::Backspace, "", false},
        {"\x03", KeyCode::Char, "c", true},      {"q", KeyCode::Char, "q", false},     {"é", KeyCode::Char, "é", false},
        {"日", KeyCode::Char, "日", false},      {"\x1b[3~", KeyCode::Delete, "", false}, {"\x1b[5~", KeyCode::PageUp, "", false},
        {"\x1b[1;5A", KeyCode::Up, "", true},
    };
    auto t0 = std::chrono::steady_clock::time_point{};
    for (const auto& c : cases) {
        KeyDecoder d;
        d.feed(c.bytes, t0);
        auto key = d.next(t0);
        ASSERT_TRUE(key) << c.bytes;
        EXPECT_EQ(key->code, c.code) << c.bytes;
        EXPECT_EQ(key->ch, c.ch) << c.bytes;
        EXPECT_EQ(key->ctrl, c.ctrl) << c.bytes;
        EXPECT_FALSE(d.next(t0)) << c.bytes;
    }
}

TEST(KeyDecoder, ALoneEscWaitsForWhatFollows) {
    auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(1);
    KeyDecoder d;
    d.feed("\x1b", t0);
    EXPECT_FALSE(d.next(t0 + std::chrono::milliseconds(5)));
    ASSERT_TRUE(d.deadline());
    auto esc = d.next(t0 + std::chrono::milliseconds(31));
    ASSERT_TRUE(esc);
    EXPECT_EQ(esc->code, KeyCode::Esc);

    // An arrow split over two reads is still one arrow.
    d.feed("\x1b[", t0);
    EXPECT_FALSE(d.next(t0));
    d.feed("B", t0);
    auto down = d.next(t0);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->code, KeyCode::Down);
    // Several keys in one read come one by one.
    d.feed("jk\x1b[A", t0);
    EXPECT_EQ(d.next(t0)->ch, "j");
    EXPECT_EQ(d.next(t0)->ch, "k");
    EXPECT_EQ(d.next(t0)->code, KeyCode::Up);
}

TEST(Widgets, BlockCarriesTitleAndFooterOnItsEdges) {
    Buffer buf(Rect{0, 0, 12, 3});
    Block block;
    block.title = Line(" T ", bold());
    block.footer = Line("foot");
    block.border_style = fg(Color::Cyan);
    block.render(buf, buf.area());
    EXPECT_EQ(buf.row_text(0), "╭ T ───────╮");
    EXPECT_EQ(buf.row_text(1), "│          │");
    EXPECT_EQ(buf.row_text(2), "╰foot──────╯");
    EXPECT_EQ(mod_row(buf, 0), ".bbb........");
    EXPECT_EQ(fg_row(buf, 0), "cccccccccccc");
}

TEST(Widgets, ParagraphWrapsWordsAndKeepsLeadingSpaces) {
    auto rows = wrap_lines({Line("  alpha beta gamma"), Line("abcdefghij")}, 8);
    std::vector<std::string> texts;
    for (const auto& r : rows) texts.push_back(r.text());
    EXPECT_EQ(texts, (std::vector<std::string>{"  alpha", "beta", "gamma", "abcdefgh", "ij"}));

    Buffer buf(Rect{0, 0, 6, 2});
    Paragraph{{Line("one"), Line("two"), Line("three")}, false, 1}.render(buf, buf.area());
    EXPECT_EQ(trimmed_row(buf, 0), "two");
    EXPECT_EQ(trimmed_row(buf, 1), "three");
}

TEST(Widgets, TableOffsetFollowsTheSelection) {
    Table table;
    table.header = Row{{Line("N")}, dim()};
    for (int i = 0; i < 40; ++i) table.rows.push_back(Row{{Line("r" + std::to_string(i + 1))}, {}});
    table.widths = {min(3)};
    table.highlight_symbol = "▸ ";
    table.highlight_style = Style{}.bold().with_bg(Color::DarkGray);
    Buffer buf(Rect{0, 0, 8, 11});
    TableState state{0, 14};
    table.render(buf, buf.area(), state);
    // Ten rows fit: the 15th selected is drawn last, rows 6 to 15 shown.
    EXPECT_EQ(state.offset, 5u);
    EXPECT_EQ(trimmed_row(buf, 1), "  r6");
    EXPECT_EQ(trimmed_row(buf, 10), "▸ r15");
    EXPECT_EQ(bg_row(buf, 10), "dddddddd");
    EXPECT_EQ(mod_row(buf, 10), "bbbbbbbb");
    // Moving up past the first row shown moves the window up.
    state.selected = 2;
    table.render(buf, buf.area(), state);
    EXPECT_EQ(state.offset, 2u);
}

// What a table shows is worked out before its rows are made, so a view can
// make only those.
TEST(Widgets, RowWindowIsWhatTheTableShows) {
    struct Case {
        std::size_t count;
        TableState state;
        std::uint16_t height;
        RowWindow window;
    };
    const std::vector<Case> cases = {
        {40, {0, 14}, 11, {5, 10, 14}},               // the selection drawn last
        {40, {0, 3}, 11, {0, 10, 3}},                 // fits from the top
        {40, {10, 2}, 11, {2, 10, 2}},                // moving up past the first row shown
        {3, {0, 7}, 11, {0, 3, 2}},                   // a selection past the end marks the last row
        {40, {38, std::nullopt}, 11, {38, 2, std::nullopt}},  // no selection: from the offset
        {40, {0, 14}, 1, {0, 0, std::nullopt}},       // room for the header only
        {0, {0, 0}, 11, {0, 0, std::nullopt}},
    };
    for (const auto& c : cases) {
        RowWindow w = table_row_window(c.count, c.state, c.height);
        EXPECT_EQ(w.first, c.window.first) << c.count << " rows, height " << c.height;
        EXPECT_EQ(w.count, c.window.count) << c.count << " rows, height " << c.height;
        EXPECT_EQ(w.selected, c.window.selected) << c.count << " rows, height " << c.height;
    }
}

TEST(Widgets, TabsPadTitlesAndDivideThem) {
    Buffer buf(Rect{0, 0, 24, 1});
    Tabs tabs;
    tabs.titles = {"Overview", "Runs", "Env"};
    tabs.selected = 1;
    tabs.highlight_style = Style{}.bold();
    tabs.render(buf, buf.area());
    EXPECT_EQ(buf.row_text(0), " Overview │ Runs │ Env  ");
    EXPECT_EQ(mod_row(buf, 0), "............bbbb........");
}

TEST(Layout, SplitsByLengthsAndMinimums) {
    EXPECT_EQ(solve_lengths(50, {min(12), length(20), length(10)}, 1), (std::vector<std::uint16_t>{18, 20, 10}));
    EXPECT_EQ(solve_lengths(30, {min(12), length(20), length(10)}, 1), (std::vector<std::uint16_t>{12, 16, 0}));
    Rect r = centered(Rect{0, 0, 100, 30}, 60, 9);
    EXPECT_EQ(r, (Rect{20, 10, 60, 9}));
}

}  // namespace
}  // namespace lmr::tui

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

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

TEST(FrameWriter, AGlyphOfUncertainWidthIsWrittenOverBlanksWithItsNeighbours) {
    FrameWriter writer;
    const Rect area{0, 0, 8, 1};
    auto draw = [&](std::string_view text) {
        writer.begin(area).set_string(0, 0, text, {});
        return writer.finish();
    };
    // A whole frame: the emoji's two columns blank first and the cursor back
    // over them, the glyph, then the cursor placed for the next glyph rather
    // than left where the terminal put it.
    EXPECT_EQ(draw("a\U0001FA77bc"), "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0ma  \b\b\U0001FA77\x1b[1;4Hbc   ");
    // A changed glyph after it is written alone, as ASCII always is.
    EXPECT_EQ(draw("a\U0001FA77bd"), "\x1b[1;5H\x1b[0md");
    // The emoji changed: written with the glyph before it, which it may be
    // drawn into; no terminal draws it beyond its two columns.
    EXPECT_EQ(draw("a\U0001FA75bd"), "\x1b[1;1H\x1b[0ma  \b\b\U0001FA75");
    // The glyph before it changed: the emoji is written again after it.
    EXPECT_EQ(draw("x\U0001FA75bd"), "\x1b[1;1H\x1b[0mx  \b\b\U0001FA75");
    // Letters in its place: the glyph before it, which it may have been
    // drawn into, is written again too.
    EXPECT_EQ(draw("xyzd"), "\x1b[1;1H\x1b[0mxyzd ");
    // Letters alone write what they always did.
    EXPECT_EQ(draw("xyzw"), "\x1b[1;4H\x1b[0mw");
    // At the row's end the cursor is moved back, not stepped back: it stays
    // in the last column once there.
    writer.begin(area).set_string(6, 0, "\U0001FA77", {});
    EXPECT_EQ(writer.finish(), "\x1b[1;1H\x1b[0m    \x1b[1;6H   \x1b[1;7H\U0001FA77");
    // A sequence of one column that a terminal may draw in two, and a
    // terminal that does not join its parts in as many as four: the glyphs
    // of those columns are written again after it.
    draw("x\u2764\uFE0Fbcd");
    EXPECT_EQ(draw("x\u263A\uFE0Fbcd"), "\x1b[1;1H\x1b[0mx \b\u263A\uFE0F\x1b[1;3Hbcd");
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

// How much of a long text a drawing may read: far more than a cell of a
// few dozen columns, or the few rows of a wrapped paragraph, need.
constexpr std::size_t kReadable = 64 * 1024;

// Makes the pages of `text` past its first kReadable bytes unreadable while
// it lives, so that a drawing that reads past them ends the test process.
// The text stays where it is (its owner keeps it, a move keeps its bytes in
// place), and is readable again before its owner frees it.
class PageGuard {
public:
    explicit PageGuard(const std::string& text) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<std::uintptr_t>(text.data());
        const std::uintptr_t from = (start + kReadable + page - 1) / page * page;
        const std::uintptr_t to = (start + text.size()) / page * page;
        if (to <= from) return;
        if (mprotect(reinterpret_cast<void*>(from), to - from, PROT_NONE) != 0) return;
        from_ = from;
        size_ = to - from;
    }
    ~PageGuard() {
        if (size_ > 0) mprotect(reinterpret_cast<void*>(from_), size_, PROT_READ | PROT_WRITE);
    }
    PageGuard(const PageGuard&) = delete;
    PageGuard& operator=(const PageGuard&) = delete;
    bool armed() const { return size_ > 0; }

private:
    std::uintptr_t from_ = 0;
    std::size_t size_ = 0;
};

Line aligned(std::string text, Alignment alignment) {
    Line line(std::move(text));
    line.alignment = alignment;
    return line;
}

// Each widget holds the text as it would hold a worker's name or health
// word, guards it and draws it into a 20 x 4 buffer.
using GuardedDraw = void (*)(std::string, Buffer&);

template <bool Wrap>
void draw_paragraph(std::string text, Buffer& buf, Alignment alignment) {
    Paragraph p{{aligned(std::move(text), alignment)}, Wrap};
    PageGuard guard(p.lines[0].spans[0].content);
    ASSERT_TRUE(guard.armed()) << std::strerror(errno);
    p.render(buf, buf.area());
}

TEST(Widgets, ALongTextIsReadNoFurtherThanItsCellShows) {
    struct Kind {
        const char* name;
        std::string text;
        // What the first cells drawn hold.
        std::string shows;
    };
    const std::size_t size = 4u << 20;
    const std::vector<Kind> kinds = {
        {"an ASCII run", std::string(size, 'x'), "xxxx"},
        {"ASCII words", [&] {
             std::string t;
             while (t.size() < size) t += "word  to wrap ";
             return t;
         }(), "word"},
        {"wide glyphs", [&] {
             std::string t;
             while (t.size() < size) t += "日";
             return t;
         }(), "日日"},
        {"combining marks", [&] {
             std::string t = "e";
             while (t.size() < size) t += "\u0301";
             return t;
         }(), "e\u0301\u0301"},
    };
    const std::vector<std::pair<const char*, GuardedDraw>> draws = {
        {"set_string", [](std::string text, Buffer& buf) {
             PageGuard guard(text);
             ASSERT_TRUE(guard.armed()) << std::strerror(errno);
             buf.set_string(0, 0, text, {});
         }},
        {"set_line", [](std::string text, Buffer& buf) {
             Line line = Line("a").push(std::move(text));
             PageGuard guard(line.spans[1].content);
             ASSERT_TRUE(guard.armed()) << std::strerror(errno);
             buf.set_line(0, 0, line, buf.area().width);
         }},
        {"table cell", [](std::string text, Buffer& buf) {
             Table table;
             table.header = Row{{Line("NAME"), Line("HEALTH")}, {}};
             table.rows = {Row{{Line("w1"), Line(std::move(text))}, {}}};
             table.widths = {length(3), min(8)};
             PageGuard guard(table.rows[0].cells[1].spans[0].content);
             ASSERT_TRUE(guard.armed()) << std::strerror(errno);
             TableState state;
             table.render(buf, buf.area(), state);
         }},
        {"block title", [](std::string text, Buffer& buf) {
             Block block{Line(std::move(text)), std::nullopt, {}};
             PageGuard guard(block.title->spans[0].content);
             ASSERT_TRUE(guard.armed()) << std::strerror(errno);
             block.render(buf, buf.area());
         }},
        {"tabs", [](std::string text, Buffer& buf) {
             Tabs tabs;
             tabs.titles = {std::move(text), "Runs"};
             PageGuard guard(tabs.titles[0]);
             ASSERT_TRUE(guard.armed()) << std::strerror(errno);
             tabs.render(buf, buf.area());
         }},
        {"paragraph", [](std::string t, Buffer& b) { draw_paragraph<false>(std::move(t), b, Alignment::Left); }},
        {"centred paragraph", [](std::string t, Buffer& b) { draw_paragraph<false>(std::move(t), b, Alignment::Center); }},
        {"right-aligned paragraph", [](std::string t, Buffer& b) { draw_paragraph<false>(std::move(t), b, Alignment::Right); }},
        {"wrapped paragraph", [](std::string t, Buffer& b) { draw_paragraph<true>(std::move(t), b, Alignment::Left); }},
        {"wrapped centred paragraph", [](std::string t, Buffer& b) { draw_paragraph<true>(std::move(t), b, Alignment::Center); }},
        {"wrapped right-aligned paragraph", [](std::string t, Buffer& b) { draw_paragraph<true>(std::move(t), b, Alignment::Right); }},
    };
    for (const auto& kind : kinds) {
        for (const auto& [name, draw] : draws) {
            Buffer buf(Rect{0, 0, 20, 4});
            draw(kind.text, buf);
            std::string screen;
            for (const auto& row : rows(buf)) screen += row;
            EXPECT_NE(screen.find(kind.shows), std::string::npos) << kind.name << " in a " << name << ": " << screen;
        }
    }
}

// Texts of every day must draw as they always have, cell for cell, now that
// each is cut to its cell before it is read.
TEST(Widgets, OrdinaryTextsDrawCellForCell) {
    struct Case {
        const char* name;
        Rect area;
        std::function<void(Buffer&)> draw;
        std::vector<std::string> rows;
    };
    auto paragraph = [](std::vector<Line> lines, bool wrap = false, std::uint16_t scroll = 0) {
        return [=](Buffer& buf) { Paragraph{lines, wrap, scroll}.render(buf, buf.area()); };
    };
    auto right = [](Line l) {
        l.alignment = Alignment::Right;
        return l;
    };
    const std::vector<Case> cases = {
        {"ascii past the edge", {0, 0, 6, 1}, [](Buffer& b) { b.set_string(0, 0, "abcdefghij", {}); }, {"abcdef"}},
        {"ascii within a width", {0, 0, 6, 1}, [](Buffer& b) { b.set_string(1, 0, "abcdefghij", {}, 3); }, {" abc  "}},
        {"wide glyph at the edge", {0, 0, 5, 1}, [](Buffer& b) { b.set_string(0, 0, "ab日本語", {}); }, {"ab日 "}},
        {"wide glyph filling the edge", {0, 0, 6, 1}, [](Buffer& b) { b.set_string(0, 0, "ab日本語", {}); }, {"ab日本"}},
        {"marks after the last glyph that fits", {0, 0, 3, 1}, [](Buffer& b) { b.set_string(0, 0, "abe\u0301\u0302x", {}); }, {"abe\u0301\u0302"}},
        {"a mark with nothing to join", {0, 0, 3, 1}, [](Buffer& b) { b.set_string(0, 0, "\u0301ab", {}); }, {"ab "}},
        {"controls and tabs", {0, 0, 8, 1}, [](Buffer& b) { b.set_string(0, 0, "a\tb\x01\x7f\xC2\x9B" "c\xFF" "d", {}); }, {"a b\uFFFD\uFFFD\uFFFDc\uFFFD"}},
        {"a wide glyph ends a line of spans", {0, 0, 5, 1}, [](Buffer& b) { b.set_line(0, 0, Line("abcd").push("日x"), 5); }, {"abcd "}},
        {"a span that fills the line", {0, 0, 6, 1}, [](Buffer& b) { b.set_line(0, 0, Line("abcde").push("f").push("g"), 5); }, {"abcde "}},
        {"a span of marks alone", {0, 0, 6, 1}, [](Buffer& b) { b.set_line(0, 0, Line("ab").push("\u0301").push("c"), 6); }, {"abc   "}},
        {"centred lines around the width", {0, 0, 6, 5},
         paragraph({Line("abcdefg").centered(), Line("abcdef").centered(), Line("abc").centered(), Line("日本").centered(),
                    Line("e\u0301e").centered()}),
         {"abcdef", "abcdef", " abc  ", " 日本 ", "  e\u0301e  "}},
        {"right-aligned lines around the width", {0, 0, 6, 4},
         paragraph({right(Line("abcdefg")), right(Line("abcdef")), right(Line("ab")), right(Line("a").push("日"))}),
         {"abcdef", "abcdef", "    ab", "   a日"}},
        {"wrapped with double spaces and a long word", {0, 0, 8, 8},
         paragraph({Line("one  two  three    fourfivesixseven  x  "), Line(""), Line("  lead  in")}, true),
         {"one  two", "three   ", "fourfive", "sixseven", "x       ", "        ", "  lead  ", "in      "}},
        {"wrapped and scrolled", {0, 0, 8, 2}, paragraph({Line("one  two  three    fourfivesixseven  x  ")}, true, 2), {"fourfive", "sixseven"}},
        {"wrapped and centred", {0, 0, 7, 3}, paragraph({Line("alpha  beta gamma").centered()}, true), {" alpha ", " beta  ", " gamma "}},
        {"wrapped wide glyphs", {0, 0, 5, 3}, paragraph({Line("日本語 日本 x")}, true), {"日本 ", "語   ", "日本 "}},
        {"table cells", {0, 0, 12, 3},
         [](Buffer& b) {
             Table t;
             t.header = Row{{Line("NAME"), Line("HEALTHY")}, {}};
             t.rows = {Row{{Line("abcdefg"), Line("日本語")}, {}}, Row{{Line("e\u0301\u0302fgh"), Line("a\tb")}, {}}};
             t.widths = {length(4), length(5)};
             TableState state;
             t.render(b, b.area(), state);
         },
         {"NAME HEALT  ", "abcd 日本   ", "e\u0301\u0302fgh a b    "}},
        {"block title past the corner", {0, 0, 8, 2},
         [](Buffer& b) { Block{Line(" a long title "), Line("日本語"), {}}.render(b, b.area()); },
         {"╭ a lon╮", "╰日本語╯"}},
        {"tabs past the edge", {0, 0, 14, 1},
         [](Buffer& b) {
             Tabs tabs;
             tabs.titles = {"Overview", "日本語Runs"};
             tabs.render(b, b.area());
         },
         {" Overview │ 日"}},
    };
    for (const auto& c : cases) {
        Buffer buf(c.area);
        c.draw(buf);
        EXPECT_EQ(rows(buf), c.rows) << c.name;
    }
}

// A wrapped paragraph makes only the rows it shows, from the start of each
// line; they must be the rows of wrapping every line whole.
TEST(Widgets, WrappedParagraphShowsTheRowsOfTheWholeText) {
    // Words up to a few columns wider than the narrowest rows, runs of one to
    // three spaces, wide glyphs, marks and a second style.
    std::uint32_t seed = 7;
    auto next = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const std::vector<std::string> glyphs = {"a", "b", "日", "e\u0301", "\t"};
    std::vector<Line> lines;
    for (int l = 0; l < 3; ++l) {
        Line line;
        for (int s = 0; s < 2; ++s) {
            std::string text;
            while (text.size() < 3000) {
                for (auto n = next(12) + 1; n > 0; --n) text += glyphs[next(glyphs.size())];
                text += std::string(next(3) + 1, ' ');
            }
            line.push(text, s == 0 ? Style{} : bold());
        }
        lines.push_back(line);
    }
    for (std::uint16_t width : {1, 2, 5, 8, 13, 40}) {
        const auto all_rows = wrap_lines(lines, width);
        for (std::uint16_t scroll : {0, 3, 17, 400}) {
            Buffer cut(Rect{0, 0, width, 4});
            Paragraph{lines, true, scroll}.render(cut, cut.area());
            Buffer whole(Rect{0, 0, width, 4});
            Paragraph{all_rows, false, scroll}.render(whole, whole.area());
            EXPECT_EQ(rows(cut), rows(whole)) << "width " << width << ", scroll " << scroll;
            for (std::uint16_t y = 0; y < 4; ++y) EXPECT_EQ(mod_row(cut, y), mod_row(whole, y)) << width << " " << scroll;
        }
    }
}

TEST(Layout, SplitsByLengthsAndMinimums) {
    EXPECT_EQ(solve_lengths(50, {min(12), length(20), length(10)}, 1), (std::vector<std::uint16_t>{18, 20, 10}));
    EXPECT_EQ(solve_lengths(30, {min(12), length(20), length(10)}, 1), (std::vector<std::uint16_t>{12, 16, 0}));
    Rect r = centered(Rect{0, 0, 100, 30}, 60, 9);
    EXPECT_EQ(r, (Rect{20, 10, 60, 9}));
}

}  // namespace
}  // namespace lmr::tui

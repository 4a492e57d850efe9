// The widgets the dashboard is drawn with: boxes, paragraphs, tables and a
// tab bar. Each draws into a buffer area and cuts what does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/toolkit/style.hpp"

namespace lmr::tui {

// A box with rounded corners on all four sides; the title sits on the top
// edge and the footer on the bottom edge, both from the left corner on.
struct Block {
    std::optional<Line> title;
    std::optional<Line> footer;
    Style border_style;

    void render(Buffer& buf, Rect area) const;
    static Rect inner(Rect area) { return area.inner(1); }
};

// Rows of a paragraph: `lines` word-wrapped to `width` columns. Leading
// spaces stay; a word longer than the width is broken between characters.
std::vector<Line> wrap_lines(const std::vector<Line>& lines, std::uint16_t width);

// How much of a line its first `rows` rows `width` wide are made from. A row
// holds at most `width` columns; where it breaks, the greedy wrap drops the
// run of spaces there, and it needs the whole next word when that is at most
// a row wide. So 2 * width + 2 columns a row, and a row more, cover every
// choice the first `rows` rows depend on, unless runs of spaces wider than a
// row or runs of marks hundreds of bytes long use up the cut: then the rows
// shown are those of wrapping the cut.
// A wrapped paragraph reads no more of each line; a view that copies a text
// to be wrapped need keep no more of it either.
std::size_t wrap_cut_columns(std::uint16_t width, std::size_t rows);

struct Paragraph {
    std::vector<Line> lines;
    bool wrap = false;
    // Rows skipped at the top.
    std::uint16_t scroll = 0;

    void render(Buffer& buf, Rect area) const;
};

struct Row {
    std::vector<Line> cells;
    Style style;
};

// The first row shown and the selected row of a table, kept between frames
// where the view wants its scroll position to last.
struct TableState {
    std::size_t offset = 0;
    std::optional<std::size_t> selected;
};

// The rows a table of `count` rows shows in an area `height` rows high (its
// header row included), scrolled from `state` as far as the selection needs:
// the first row shown, how many, and the selection clamped to the rows.
struct RowWindow {
    std::size_t first = 0;
    std::size_t count = 0;
    std::optional<std::size_t> selected;
};
RowWindow table_row_window(std::size_t count, const TableState& state, std::uint16_t height);

struct Table {
    Row header;
    std::vector<Row> rows;
    std::vector<Constraint> widths;
    std::uint16_t column_spacing = 1;
    std::string highlight_symbol;
    Style highlight_style;

    // Moves the state's offset so the selected row is shown.
    void render(Buffer& buf, Rect area, TableState& state) const;
};

struct Tabs {
    std::vector<std::string> titles;
    std::size_t selected = 0;
    Style highlight_style;
    std::string divider = "\u2502";

    void render(Buffer& buf, Rect area) const;
};

}  // namespace lmr::tui

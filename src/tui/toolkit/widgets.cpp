/*
 * Draws bordered blocks, paragraphs, tables and tab rows into a Buffer. Each render first clips
 * its area to the buffer and stops when nothing is left, so the arithmetic after it can count on
 * at least one row and column. Later writes replace earlier glyphs, so the drawing order matters.
 * Wrapping cuts a line into pieces, groups them into rows and rebuilds styled lines, stopping at
 * the rows needed. Table scrolling lives in the caller's TableState, which render reads and
 * updates.
 */
#include "tui/toolkit/widgets.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

// ---------------------------------------------------------------- Block

void Block::render(Buffer& buf, Rect area) const {
    area = area.intersection(buf.area());
    if (area.empty()) return;
    const std::uint16_t right = static_cast<std::uint16_t>(area.right() - 1);
    const std::uint16_t bottom = static_cast<std::uint16_t>(area.bottom() - 1);
    for (std::uint16_t x = area.x; x <= right; ++x) {
        buf.set_string(x, area.y, "\u2500", border_style);
        buf.set_string(x, bottom, "\u2500", border_style);
    }
    for (std::uint16_t y = area.y; y <= bottom; ++y) {
        buf.set_string(area.x, y, "\u2502", border_style);
        buf.set_string(right, y, "\u2502", border_style);
    }
    // The corners come last because both edge loops also wrote these cells.
    buf.set_string(area.x, area.y, "\u256D", border_style);
    buf.set_string(right, area.y, "\u256E", border_style);
    buf.set_string(area.x, bottom, "\u2570", border_style);
    buf.set_string(right, bottom, "\u256F", border_style);
    std::size_t room = area.width > 2 ? area.width - 2 : 0;
    auto x = static_cast<std::uint16_t>(area.x + 1);
    if (title && room > 0) buf.set_line(x, area.y, *title, room);
    // In an area one row high the footer would land on the title's row, so it is left out.
    if (footer && room > 0 && area.height > 1) buf.set_line(x, bottom, *footer, room);
}

// ---------------------------------------------------------------- Paragraph

namespace {

struct Piece {
    std::string bytes;
    int width;
    Style style;
    bool space;
};

// The glyphs of the start of `line` that `columns` columns take, and the
// one after.
std::vector<Piece> pieces_of(const Line& line, std::size_t columns) {
    std::vector<Piece> pieces;
    std::size_t used = 0;
    for (const auto& span : line.spans) {
        const Style style = line.style.patched(span.style);
        const std::string_view cut = fit_prefix(span.content, columns - std::min(used, columns));
        for (std::size_t pos = 0; pos < cut.size();) {
            Glyph g = glyph_at(cut, pos);
            Utf8Char c = decode_utf8(cut, pos);
            // A no-break space counts as part of a word, so a row breaks there only when the word
            // is longer than a row.
            bool space = c.code_point && is_unicode_whitespace(*c.code_point) && *c.code_point != 0xA0;
            pos += g.source_length;
            used += static_cast<std::size_t>(g.width);
            // A mark joins the piece before it, even one from an earlier span, and takes that
            // piece's style; at the start of the line it becomes a piece of its own.
            if (g.width == 0 && !pieces.empty()) {
                pieces.back().bytes.append(g.bytes);
                continue;
            }
            pieces.push_back(Piece{std::string(g.bytes), g.width, style, space});
        }
        // A span cut short ends the line: text of later spans would otherwise follow the cut as if
        // nothing lay between.
        if (cut.size() < span.content.size()) break;
    }
    return pieces;
}


// Pieces [from, to) as one row with the alignment of `model`; an empty range gives a row without
// spans.
Line line_of(const std::vector<Piece>& pieces, std::size_t from, std::size_t to, const Line& model) {
    Line out;
    out.alignment = model.alignment;
    for (std::size_t i = from; i < to; ++i) {
        const auto& p = pieces[i];
        // Glyphs of one style join one span; the line's style is already in each.
        if (!out.spans.empty() && out.spans.back().style.fg == p.style.fg && out.spans.back().style.bg == p.style.bg &&
            out.spans.back().style.add == p.style.add) {
            out.spans.back().content += p.bytes;
        } else {
            out.spans.push_back(Span{p.bytes, p.style});
        }
    }
    return out;
}

// Appends the rows of `line` wrapped to `width`, no more than `max_rows`.
void wrap_one(const Line& line, std::uint16_t width, std::size_t max_rows, std::vector<Line>& out) {
    auto pieces = pieces_of(line, wrap_cut_columns(width, max_rows));
    // A line without glyphs still takes one row, so blank lines keep their height.
    if (pieces.empty()) {
        out.push_back(line_of(pieces, 0, 0, line));
        return;
    }
    std::size_t row_start = 0;
    std::size_t row_width = 0;
    std::size_t i = 0;
    std::size_t made = 0;
    // Whether more rows are wanted.
    auto emit = [&](std::size_t end) {
        // The row is added before the count is checked, so `max_rows` must be at least 1;
        // wrap_first_rows stops before it would pass 0.
        out.push_back(line_of(pieces, row_start, end, line));
        return ++made < max_rows;
    };
    // Each pass takes a run [i, j) of only spaces or only other pieces. For "ab cde" at width 4,
    // "ab" and the space make 3 and "cde" would make 6, so "ab" is emitted without its space and
    // "cde" opens the next row.
    while (i < pieces.size()) {
        std::size_t j = i;
        std::size_t w = 0;
        bool space = pieces[i].space;
        while (j < pieces.size() && pieces[j].space == space) w += static_cast<std::size_t>(pieces[j++].width);
        if (row_width + w <= width) {
            row_width += w;
            i = j;
            continue;
        }
        if (space) {
            // The spaces where a row breaks are dropped.
            if (!emit(i)) return;
            // When these spaces end the text, row_start reaches the end and no empty row follows.
            row_start = j;
            row_width = 0;
            i = j;
            continue;
        }
        if (row_width > 0) {
            std::size_t end = i;
            while (end > row_start && pieces[end - 1].space) --end;
            if (!emit(end)) return;
            row_start = i;
            row_width = 0;
        }
        if (w <= width) {
            row_width = w;
            i = j;
            continue;
        }
        // A word longer than a row is broken between characters.
        for (; i < j; ++i) {
            auto pw = static_cast<std::size_t>(pieces[i].width);
            // A glyph wider than the whole row stands alone, with no empty row before it. A word
            // of 10 columns at width 4 gives rows of 4 and 4, and the row with the last 2 stays
            // open for what follows.
            if (row_width + pw > width && row_width > 0) {
                if (!emit(i)) return;
                row_start = i;
                row_width = 0;
            }
            row_width += pw;
        }
    }
    if (row_start < pieces.size() || made == 0) emit(pieces.size());
}

// The first `max_rows` rows of `lines` wrapped to `width`, made from no more
// of each line than they show.
std::vector<Line> wrap_first_rows(const std::vector<Line>& lines, std::uint16_t width, std::size_t max_rows) {
    std::vector<Line> rows;
    if (width == 0) return rows;
    for (const auto& line : lines) {
        if (rows.size() >= max_rows) break;
        wrap_one(line, width, max_rows - rows.size(), rows);
    }
    return rows;
}

}  // namespace

std::size_t wrap_cut_columns(std::uint16_t width, std::size_t rows) {
    // Width 10 and 3 rows give 22 * 4 = 88 columns. A row count too large to multiply, such as the
    // SIZE_MAX from wrap_lines, gives SIZE_MAX, which cuts nothing by columns.
    const std::size_t per_row = 2 * static_cast<std::size_t>(width) + 2;
    if (rows >= SIZE_MAX / per_row - 1) return SIZE_MAX;
    return per_row * (rows + 1);
}

std::vector<Line> wrap_lines(const std::vector<Line>& lines, std::uint16_t width) {
    return wrap_first_rows(lines, width, SIZE_MAX);
}

void Paragraph::render(Buffer& buf, Rect area) const {
    area = area.intersection(buf.area());
    if (area.empty()) return;
    std::vector<Line> wrapped;
    const std::vector<Line>* rows = &lines;
    if (wrap) {
        // A long error text may be megabytes: only the rows shown are made.
        wrapped = wrap_first_rows(lines, area.width, static_cast<std::size_t>(scroll) + area.height);
        rows = &wrapped;
    }
    // `scroll` counts rows after wrapping: with scroll 5 and height 10, at most 15 rows are made
    // and 5 to 14 are drawn.
    for (std::size_t i = scroll, y = 0; i < rows->size() && y < area.height; ++i, ++y) {
        const Line& line = (*rows)[i];
        // Alignment only needs the width of a line narrower than the area.
        std::size_t w = line.width_within(area.width);
        std::uint16_t x = area.x;
        // A width of 6 in 11 starts 2 columns in, the odd column going to the right. A line that
        // fills or exceeds the area starts at its left edge, and set_line cuts it.
        if (line.alignment == Alignment::Center && w < area.width) x = static_cast<std::uint16_t>(x + (area.width - w) / 2);
        if (line.alignment == Alignment::Right && w < area.width) x = static_cast<std::uint16_t>(x + (area.width - w));
        buf.set_line(x, static_cast<std::uint16_t>(area.y + y), line, area.right() - x);
    }
}

// ---------------------------------------------------------------- Table

void Table::render(Buffer& buf, Rect area, TableState& state) const {
    area = area.intersection(buf.area());
    if (area.empty()) return;
    // The gutter exists only while a row is selected, so the columns shift by its width when a
    // selection comes or goes.
    const std::uint16_t gutter = state.selected ? static_cast<std::uint16_t>(display_width(highlight_symbol)) : 0;
    const std::uint16_t columns_width = area.width > gutter ? static_cast<std::uint16_t>(area.width - gutter) : 0;
    // The local `widths` hides the member from its own declaration on, so `this->` is needed to
    // reach the constraints.
    auto widths = solve_lengths(columns_width, this->widths, column_spacing);

    auto draw_cells = [&](const Row& row, std::uint16_t y) {
        std::uint16_t x = static_cast<std::uint16_t>(area.x + gutter);
        for (std::size_t c = 0; c < widths.size(); ++c) {
            // Missing cells are skipped, but `x` still advances, which keeps later columns in line
            // with the header.
            if (c < row.cells.size() && widths[c] > 0) buf.set_line(x, y, row.cells[c], widths[c]);
            x = static_cast<std::uint16_t>(x + widths[c] + column_spacing);
            if (x >= area.right()) break;
        }
    };

    buf.set_style(area.row(0), header.style);
    draw_cells(header, area.y);
    if (area.height <= 1) return;

    if (rows.empty()) {
        state.offset = 0;
        return;
    }
    const RowWindow window = table_row_window(rows.size(), state, area.height);
    // Kept for the next frame, so the window stays put while the selection moves inside it.
    state.offset = window.first;
    for (std::size_t r = 0; r < window.count; ++r) {
        const std::size_t i = window.first + r;
        auto y = static_cast<std::uint16_t>(area.y + 1 + r);
        Rect row_area = area.row(static_cast<std::uint16_t>(1 + r));
        buf.set_style(row_area, rows[i].style);
        draw_cells(rows[i], y);
        if (window.selected == i) {
            buf.set_string(area.x, y, highlight_symbol, {}, gutter);
            // Laid on after the cells, so its colours win over theirs across the whole row, gutter
            // included.
            buf.set_style(row_area, highlight_style);
        }
    }
}

RowWindow table_row_window(std::size_t count, const TableState& state, std::uint16_t height) {
    RowWindow window;
    if (count == 0 || height <= 1) return window;
    const std::size_t visible = height - 1u;
    std::size_t start = std::min(state.offset, count - 1);
    if (state.selected) {
        window.selected = std::min(*state.selected, count - 1);
        // With 20 rows, height 6, offset 0 and row 7 selected, 5 rows are visible, so start
        // becomes 7 + 1 - 5 = 3 and rows 3 to 7 show. Selecting row 1 next moves start back to 1.
        if (*window.selected >= start + visible) start = *window.selected + 1 - visible;
        if (*window.selected < start) start = *window.selected;
    }
    window.first = start;
    window.count = std::min(visible, count - start);
    return window;
}

// ---------------------------------------------------------------- Tabs

void Tabs::render(Buffer& buf, Rect area) const {
    area = area.intersection(buf.area());
    if (area.empty()) return;
    std::uint16_t x = area.x;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (x >= area.right()) break;
        x = buf.set_string(x, area.y, " ", {}, area.right() - x);
        std::uint16_t start = x;
        x = buf.set_string(x, area.y, titles[i], {}, area.right() - x);
        // `start` was taken after the leading space, so the highlight covers the title without its
        // padding.
        if (i == selected) buf.set_style(Rect{start, area.y, static_cast<std::uint16_t>(x - start), 1}, highlight_style);
        x = buf.set_string(x, area.y, " ", {}, area.right() - x);
        if (i + 1 < titles.size()) x = buf.set_string(x, area.y, divider, {}, area.right() - x);
    }
}

}  // namespace lmr::tui

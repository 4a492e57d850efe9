// The cell buffer a frame is drawn into: the terminal's screen as a grid of
// cells, each holding one glyph and its look.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/toolkit/style.hpp"

namespace lmr::tui {

struct Rect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    bool operator==(const Rect&) const = default;
    std::uint16_t right() const { return static_cast<std::uint16_t>(x + width); }
    std::uint16_t bottom() const { return static_cast<std::uint16_t>(y + height); }
    bool empty() const { return width == 0 || height == 0; }
    // The part of this area that lies inside `other`.
    Rect intersection(const Rect& other) const;
    // The area shrunk by `margin` on every side (never below empty).
    Rect inner(std::uint16_t margin) const;
    // One row of this area (an empty area when the row lies outside).
    Rect row(std::uint16_t index) const;
};

struct Cell {
    // The glyph's UTF-8 bytes; empty for the second column of a wide glyph.
    std::string symbol = " ";
    CellStyle style;
    // 0 when every terminal draws the glyph in the cell's columns. Else one
    // of its characters is uncertain (see Glyph), and this is the most
    // columns a terminal may draw it over: two for each such character, and
    // the cell's own for the rest. The frame writer then erases the cell's
    // columns before it, places what follows itself and writes again the
    // glyphs of the columns it may cover.
    std::uint16_t reach = 0;
    bool uncertain() const { return reach != 0; }
    // `reach` follows from `symbol`.
    bool operator==(const Cell& other) const { return symbol == other.symbol && style == other.style; }
};

class Buffer {
public:
    Buffer() = default;
    explicit Buffer(Rect area);

    const Rect& area() const { return area_; }
    Cell& at(std::uint16_t x, std::uint16_t y);
    const Cell& at(std::uint16_t x, std::uint16_t y) const;
    bool contains(std::uint16_t x, std::uint16_t y) const;

    // Writes `text` from (x, y) with `style` laid over each cell's look,
    // using at most `max_width` columns; a wide glyph that would not fit
    // whole is left out. Reads only what those columns show, however long
    // `text` is. Gives the column after the last glyph written.
    std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                             std::size_t max_width = SIZE_MAX);
    // The spans of `line` one after another (the line's own style under
    // theirs), within `max_width` columns.
    std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width);
    // Lays `style` over every cell of `area`.
    void set_style(Rect area, const Style& style);
    // Blank cells with the default look over `area`.
    void clear(Rect area);
    // Every cell back to the terminal's default colours; modifiers stay.
    void reset_colors();

    // The glyphs of one row as text (wide glyphs once), for tests and probes.
    std::string row_text(std::uint16_t y) const;

private:
    struct Drawn {
        // The column after the last glyph written.
        std::uint16_t end = 0;
        // Every glyph of the text was written.
        bool whole = false;
    };
    Drawn draw_text(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style, std::size_t max_width);

    Rect area_;
    std::vector<Cell> cells_;
};

}  // namespace lmr::tui

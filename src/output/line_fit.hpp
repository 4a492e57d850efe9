// Lines redrawn in place (spinners, the upload bar, live reports) must know
// how many terminal rows they take: a line wider than the terminal wraps,
// and clearing "the line" or moving up "a line" then misses the rows above
// its last one, which stay on the screen. This is the one place that
// measures terminal text and fits it to a width.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace lmr::output {

// Columns `text` takes on one row: escape sequences take none, combining
// marks none, wide East Asian characters two, a tab up to the next multiple
// of eight, other control characters none.
std::size_t display_width(std::string_view text);

// Rows of a terminal `columns` wide that one line (no line feed) takes when
// written from the start of a row: at least one; one when `columns` is 0
// (the width is unknown). A wide character that does
// not fit in the last column goes to the next row whole, as terminals draw
// it.
std::size_t rows_taken(std::string_view line, std::size_t columns);

// Rows that `text` takes up to the start of the row after its last line
// feed; what follows the last line feed is not counted.
std::size_t rows_of_lines(std::string_view text, std::size_t columns);

// From the end of `drawn` (text written from the start of a row, without a
// line feed) back to where it began, clearing from there on: a carriage
// return and a line clear when it took one row (or `columns` is 0: the width
// is unknown); else a move up over the rows it wrapped onto and a clear to
// the end of the screen.
std::string back_over(std::string_view drawn, std::size_t columns);

// `text` (without escape sequences) when it fits in `width` columns; else
// its longest head that leaves one column, followed by "…". Nothing when
// `width` is 0.
std::string fit_width(std::string_view text, std::size_t width);

// One piece of a line: plain text (no escape sequences: the cut counts every
// character it keeps) and the style it is drawn in (an opening sequence, or
// empty for none).
struct LinePiece {
    std::string_view text;
    std::string_view style;
};

// The pieces drawn one after the other, styled when `colour` is on, and cut
// so that the whole takes at most `width` columns: what does not fit is
// dropped and the last column shows "…".
std::string fit_line(std::span<const LinePiece> pieces, std::size_t width, bool colour);

}  // namespace lmr::output

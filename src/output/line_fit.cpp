/*
 * Measures terminal text by walking its characters and adding up their columns, then uses those
 * widths to count rows or cut a line. for_each_char does each walk and leaves tabs to its callers,
 * which know the column reached. The measuring functions strip escape sequences first, but the
 * cutting pass in fit_line does not.
 */
#include "output/line_fit.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "output/escape_strip.hpp"
#include "output/style.hpp"
#include "platform/unicode.hpp"

namespace lmr::output {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::size_t kTabStop = 8;

// Calls `f(bytes, width)` for each character of escape-free `text`; a tab's
// width depends on where it lands, so it is passed as 0 with the bytes "\t".
template <class F>
void for_each_char(std::string_view text, F&& f) {
    for (std::size_t pos = 0; pos < text.size();) {
        Utf8Char c = decode_utf8(text, pos);
        std::string_view bytes = text.substr(pos, c.length);
        pos += c.length;
        if (!c.code_point) {
            f(bytes, 1);  // drawn as a replacement character
        } else if (*c.code_point < 0x20 || *c.code_point == 0x7F || (*c.code_point >= 0x80 && *c.code_point < 0xA0)) {
            f(bytes, 0);
        } else if (*c.code_point < 0x80) {
            f(bytes, 1);
        } else {
            f(bytes, static_cast<std::size_t>(platform::unicode::display_width(*c.code_point)));
        }
    }
}

std::string without_escapes(std::string_view text) {
    if (text.find('\x1b') == std::string_view::npos) return std::string(text);
    std::string plain;
    EscapeStripper().strip(text, plain);
    return plain;
}

// Moves on by at least one column: 7 gives 8, and 8 gives 16.
std::size_t tab_end(std::size_t column) { return (column / kTabStop + 1) * kTabStop; }

}  // namespace

std::size_t display_width(std::string_view text) {
    std::size_t column = 0;
    for_each_char(without_escapes(text), [&](std::string_view bytes, std::size_t width) {
        column = bytes == "\t" ? tab_end(column) : column + width;
    });
    return column;
}

std::size_t rows_taken(std::string_view line, std::size_t columns) {
    if (columns == 0) return 1;
    std::size_t rows = 1;
    std::size_t column = 0;
    for_each_char(without_escapes(line), [&](std::string_view bytes, std::size_t width) {
        // On 80 columns a tab at column 75 lands on 79; at 80, a full row, the outer max keeps the
        // column from moving back to 79.
        if (bytes == "\t") {
            // A tab stops at the last column rather than wrapping.
            column = std::max(column, std::min(tab_end(column), columns - 1));
            return;
        }
        if (width == 0) return;
        // Exactly 80 narrow characters on 80 columns stay on one row, since only the next one
        // opens a second.
        if (column + width > columns) {
            ++rows;
            column = 0;
        }
        column += width;
    });
    return rows;
}

std::size_t rows_of_lines(std::string_view text, std::size_t columns) {
    std::size_t rows = 0;
    // An empty line still adds one row, because rows_taken starts at one.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        rows += rows_taken(text.substr(0, end), columns);
        text.remove_prefix(end + 1);
    }
    return rows;
}

std::string back_over(std::string_view drawn, std::size_t columns) {
    std::size_t rows = rows_taken(drawn, columns);
    if (rows <= 1) return "\r\x1b[K";
    // After three rows the cursor is on the third, so it goes up two.
    return "\r\x1b[" + std::to_string(rows - 1) + "A\x1b[J";
}

std::string fit_width(std::string_view text, std::size_t width) {
    LinePiece piece{text, {}};
    return fit_line(std::span(&piece, 1), width, false);
}

std::string fit_line(std::span<const LinePiece> pieces, std::size_t width, bool colour) {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += display_width(piece.text);
    // Room for the text itself: all of it, or all but the ellipsis' column.
    const bool cut = total > width;
    // With width 10 and a total of 12, room is 9 and the ellipsis takes the tenth column. Testing
    // for zero keeps the unsigned subtraction from wrapping.
    std::size_t room = !cut ? width : width > 0 ? width - 1 : 0;
    std::string line;
    std::size_t used = 0;
    bool full = false;
    for (const auto& piece : pieces) {
        std::string shown;
        if (!full) {
            for_each_char(piece.text, [&](std::string_view bytes, std::size_t w) {
                // The walk cannot be stopped early, so the flag skips the rest; otherwise a narrow
                // character could slip in after a wide one that did not fit.
                if (full) return;
                if (bytes == "\t") w = tab_end(used) - used;
                // A character of no width still passes when used equals room, so a combining mark
                // stays with its letter.
                if (used + w > room) {
                    full = true;
                    return;
                }
                used += w;
                shown.append(bytes);
            });
        }
        if (colour && !piece.style.empty() && !shown.empty()) {
            append_styled(line, piece.style, shown);
        } else {
            line.append(shown);
        }
    }
    if (cut && width > 0) line.append(kEllipsis);
    return line;
}

}  // namespace lmr::output

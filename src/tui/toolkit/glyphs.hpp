// Text as the cells of a terminal see it: one glyph per character, with the
// number of columns it takes. Text from outside reaches the screen only
// through here, so control characters can never become terminal commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "output/sanitize.hpp"
#include "platform/unicode.hpp"

namespace lmr::tui {

struct Glyph {
    // The bytes drawn: the character itself, or its stand-in.
    std::string_view bytes;
    // 0 for combining marks, 2 for wide characters, else 1.
    int width = 1;
    // Bytes of the source text this glyph stands for.
    std::size_t source_length = 1;
    // Terminals may draw it in other columns than `width` (see
    // platform::unicode::CellWidth): the frame writer then places what
    // follows it itself.
    bool uncertain = false;
};

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The glyph of the character `c` of `length` bytes at `pos`, not ASCII.
Glyph glyph_beyond_ascii(std::string_view text, std::size_t pos, std::size_t length, char32_t c);

// Controls (C0, DEL, C1) and broken UTF-8 are drawn as U+FFFD, a tab as a
// space; so are characters that have no width every terminal agrees on
// (separators, format characters, code points not assigned), and the
// zero-width joiner is left out. Everything else as itself, marked when
// terminals may still draw it wider or narrower than it counts.
inline Glyph glyph_at(std::string_view text, std::size_t pos) {
    if (text[pos] == '\t') return Glyph{" ", 1, 1};
    if (std::size_t n = output::control_length_at(text, pos); n > 0) return Glyph{kReplacement, 1, n};
    Utf8Char c = decode_utf8(text, pos);
    if (!c.code_point) return Glyph{kReplacement, 1, c.length};
    if (*c.code_point < 0x80) return Glyph{text.substr(pos, 1), 1, 1};
    return glyph_beyond_ascii(text, pos, c.length, *c.code_point);
}

template <class F>
void for_each_glyph(std::string_view text, F&& f) {
    for (std::size_t pos = 0; pos < text.size();) {
        Glyph g = glyph_at(text, pos);
        pos += g.source_length;
        f(g);
    }
}

// Terminal columns `text` takes.
inline std::size_t display_width(std::string_view text) {
    std::size_t w = 0;
    for_each_glyph(text, [&](const Glyph& g) { w += static_cast<std::size_t>(g.width); });
    return w;
}

// What a cut reads of a text at most, for each column of its cell: far more
// than any ordinary glyph and the marks that join it take, so that only a
// run of hundreds of marks is cut short.
inline constexpr std::size_t kCutBytesPerColumn = 64;

// The start of `text` that a cell `columns` wide draws: every glyph that
// fits, the marks that join the last of them, then the first glyph that does
// not fit, so the cut is wider than `columns` exactly when `text` is. It
// reads no further than that (and never more than kCutBytesPerColumn bytes a
// column), however long `text` is: a frame costs what its cells show.
inline std::string_view fit_prefix(std::string_view text, std::size_t columns) {
    const std::size_t budget =
        columns >= SIZE_MAX / kCutBytesPerColumn - 1 ? SIZE_MAX : (columns + 1) * kCutBytesPerColumn;
    std::size_t used = 0;
    std::size_t pos = 0;
    while (pos < text.size() && pos < budget) {
        Glyph g = glyph_at(text, pos);
        pos += g.source_length;
        const auto width = static_cast<std::size_t>(g.width);
        if (width > 0 && used + width > columns) break;
        used += width;
    }
    return text.substr(0, pos);
}

// The longest prefix of valid UTF-8 `text` of at most `max_bytes` bytes that
// ends on a character boundary.
inline std::string_view byte_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The first `count` characters of `text`.
inline std::string_view char_prefix(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) pos += decode_utf8(text, pos).length;
    return text.substr(0, pos);
}

}  // namespace lmr::tui

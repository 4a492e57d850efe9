/*
 * Turns a character beyond ASCII into its glyph by its cell width; each outcome keeps the full
 * source length, so a caller's position still moves past it.
 */
#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

Glyph glyph_beyond_ascii(std::string_view text, std::size_t pos, std::size_t length, char32_t c) {
    const platform::unicode::CellWidth width = platform::unicode::cell_width(c);
    if (width.columns == platform::unicode::kDisputedWidth) return Glyph{kReplacement, 1, length};
    if (width.columns == platform::unicode::kLeftOut) return Glyph{{}, 0, length};
    return Glyph{text.substr(pos, length), width.columns, length, width.uncertain};
}

}  // namespace lmr::tui

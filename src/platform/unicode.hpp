// Unicode character properties and case mapping from ICU, opened on first use
// so that start-up never maps it. Results never depend on the process locale:
// case mapping uses the root locale's full mappings (U+0130 lowers to "i"
// followed by U+0307, "ẞ" to "ß"), as Unicode itself defines them.
//
// Unicode White_Space needs no library: see `is_unicode_whitespace` in
// base/utf8.hpp.
#pragma once

#include <string>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::platform::unicode {

// The full lower-case mapping of valid UTF-8 `text`. Fails only when ICU
// cannot be loaded or the text is not UTF-8.
Result<std::string> to_lower_full(std::string_view text);

// Character classes. When ICU cannot be loaded these answer for ASCII only
// (letters; digits), so a missing library degrades rather than fails.
bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_number(char32_t c);

// Cells a character takes in a terminal: 0 for combining marks and other
// zero-width characters, 2 for wide and full-width East Asian characters,
// else 1. Control characters count 1 (callers replace them before drawing).
int display_width(char32_t c);

// What a cell of the dashboard gives a character: as display_width, except
// for characters that terminals disagree on, drawing them in no column, in
// one, or joined to the character before: line and paragraph separators,
// format characters, default-ignorable code points, and code points not
// assigned (noncharacters among them). Those answer kDisputedWidth, so that
// the caller draws a stand-in of known width; the zero-width joiner answers
// kLeftOut, so that the caller draws nothing for it (some terminals draw an
// emoji sequence joined, in the columns of its first emoji, others apart;
// without the joiner all draw its emoji apart, which reads as the sequence
// did). Kept as they are, since terminals agree on them and they carry
// meaning: the zero-width non-joiner, the tag characters of subdivision
// flags, and combining marks (variation selectors among them). The Hangul
// jamo that follow a syllable's first (U+1160–11FF, U+D7B0–D7FF) take no
// column, as terminals draw them into it; the Yijing hexagrams and the
// numbers circled on black squares take two, as the C library draws them
// (and Unicode counts the hexagrams since version 16).
inline constexpr int kDisputedWidth = -1;
inline constexpr int kLeftOut = -2;

struct CellWidth {
    // Columns, or kDisputedWidth or kLeftOut.
    int columns = 1;
    // Not every terminal draws the character in `columns` columns: it may
    // be newer than a terminal's tables, an emoji or part of an emoji
    // sequence, a symbol whose width Unicode or a C library counts another
    // way, a private-use character, or a spacing mark that a terminal may
    // draw into the character before. Only letters, marks, digits,
    // punctuation and the like of Unicode 3.2 (2002) or older that are no
    // emoji, and the dashboard's own box drawing and symbols, are certain.
    bool uncertain = false;
};

// Looked up once per character and kept, so a frame pays one read a glyph.
CellWidth cell_width(char32_t c);

}  // namespace lmr::platform::unicode

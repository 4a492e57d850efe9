// Reading a drawn buffer back in tests: rows as text, and per-cell colour and
// attribute maps with one letter per cell, so that a test states a row's
// exact look in one line.
#pragma once

#include <string>
#include <vector>

#include "tui/toolkit/buffer.hpp"

namespace lmr::tui::testing {

// Foreground letters: . default, k black, r red, g green, y yellow,
// b blue, m magenta, c cyan, w gray, d dark grey, W white; one per cell
// (the second cell of a wide glyph repeats the first).
inline char color_letter(Color c) {
    switch (c) {
        case Color::Reset: return '.';
        case Color::Black: return 'k';
        case Color::Red: return 'r';
        case Color::Green: return 'g';
        case Color::Yellow: return 'y';
        case Color::Blue: return 'b';
        case Color::Magenta: return 'm';
        case Color::Cyan: return 'c';
        case Color::Gray: return 'w';
        case Color::DarkGray: return 'd';
        case Color::White: return 'W';
    }
    return '?';
}

inline std::string fg_row(const Buffer& buf, std::uint16_t y) {
    std::string s;
    for (std::uint16_t x = buf.area().x; x < buf.area().right(); ++x) s += color_letter(buf.at(x, y).style.fg);
    return s;
}

inline std::string bg_row(const Buffer& buf, std::uint16_t y) {
    std::string s;
    for (std::uint16_t x = buf.area().x; x < buf.area().right(); ++x) s += color_letter(buf.at(x, y).style.bg);
    return s;
}

// Attribute letters: . none, b bold, d dim, B bold and dim, r reversed (any).
inline std::string mod_row(const Buffer& buf, std::uint16_t y) {
    std::string s;
    for (std::uint16_t x = buf.area().x; x < buf.area().right(); ++x) {
        auto m = buf.at(x, y).style.modifiers;
        char c = '.';
        if (m & kReversed) c = 'r';
        else if ((m & kBold) && (m & kDim)) c = 'B';
        else if (m & kBold) c = 'b';
        else if (m & kDim) c = 'd';
        s += c;
    }
    return s;
}

inline std::vector<std::string> rows(const Buffer& buf) {
    std::vector<std::string> out;
    for (std::uint16_t y = buf.area().y; y < buf.area().bottom(); ++y) out.push_back(buf.row_text(y));
    return out;
}

// The row with trailing spaces removed, and a right border with the spaces
// before it.
inline std::string trimmed_row(const Buffer& buf, std::uint16_t y) {
    std::string t = buf.row_text(y);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.ends_with("\u2502")) {
        t.resize(t.size() - 3);
        while (!t.empty() && t.back() == ' ') t.pop_back();
    }
    return t;
}

// The cells of row `y` from column `x` on, as text.
inline std::string text_from(const Buffer& buf, std::uint16_t y, std::uint16_t x) {
    std::string t;
    for (std::uint16_t i = x; i < buf.area().right(); ++i) t += buf.at(i, y).symbol;
    return t;
}

// Cells [x, end) of row `y` as text, trailing spaces removed.
inline std::string text_between(const Buffer& buf, std::uint16_t y, std::uint16_t x, std::uint16_t end) {
    std::string t;
    for (std::uint16_t i = x; i < end && i < buf.area().right(); ++i) t += buf.at(i, y).symbol;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The letters of a map from `x` on, `n` cells.
inline std::string slice(const std::string& map_row, std::size_t x, std::size_t n) { return map_row.substr(x, n); }

}  // namespace lmr::tui::testing

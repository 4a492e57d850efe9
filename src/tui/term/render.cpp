#include "tui/term/render.hpp"

#include <algorithm>
#include <string_view>

namespace lmr::tui {

namespace {

int fg_code(Color c) {
    switch (c) {
        case Color::Reset: return 39;
        case Color::Black: return 30;
        case Color::Red: return 31;
        case Color::Green: return 32;
        case Color::Yellow: return 33;
        case Color::Blue: return 34;
        case Color::Magenta: return 35;
        case Color::Cyan: return 36;
        case Color::Gray: return 37;
        case Color::DarkGray: return 90;
        case Color::White: return 97;
    }
    return 39;
}

int bg_code(Color c) {
    if (c == Color::Reset) return 49;
    return fg_code(c) + 10;
}

void move_to(std::string& out, std::uint16_t x, std::uint16_t y) {
    out += "\x1b[";
    out += std::to_string(y + 1);
    out += ';';
    out += std::to_string(x + 1);
    out += 'H';
}

}  // namespace

std::string sgr_sequence(const CellStyle& style) {
    std::string s = "\x1b[0";
    if (style.modifiers & kBold) s += ";1";
    if (style.modifiers & kDim) s += ";2";
    if (style.modifiers & kReversed) s += ";7";
    if (style.fg != Color::Reset) s += ";" + std::to_string(fg_code(style.fg));
    if (style.bg != Color::Reset) s += ";" + std::to_string(bg_code(style.bg));
    s += 'm';
    return s;
}

namespace {

// The first glyph of what must be written again with the glyph at `i` of
// `row`, uncertain or in place of an uncertain one: a terminal may draw such
// a glyph into the one before it (an emoji modifier onto its emoji, a
// character it does not know as a mark), so the glyph before is written
// first, and before that the one before it while they are uncertain too.
// Nothing before `written` (the cell after the last glyph written in this
// row, which wrote what follows it already).
int rewrite_from(const Cell* row, int i, int written) {
    int from = i;
    while (from > written) {
        int before = from - 1;
        while (before > written && row[before].symbol.empty()) --before;
        if (row[before].symbol.empty()) break;
        from = before;
        if (!row[before].uncertain()) break;
    }
    return from;
}

}  // namespace

std::string diff_frames(const Buffer& before, const Buffer& after) {
    std::string out;
    const Rect& area = after.area();
    CellStyle pen;
    bool pen_set = false;
    int cursor_x = -1;
    int cursor_y = -1;
    const int width = area.width;
    for (std::uint16_t y = area.y; y < area.bottom() && width > 0; ++y) {
        const Cell* now = &after.at(area.x, y);
        const Cell* was = &before.at(area.x, y);
        // Glyphs that start before this cell are written, changed or not,
        // since a glyph near them was.
        int forced_to = 0;
        // The cell after the last glyph written.
        int written = 0;
        for (int i = 0; i < width; ++i) {
            const Cell& cell = now[i];
            if (cell.symbol.empty()) continue;  // drawn with the wide glyph before it
            const bool wide = i + 1 < width && now[i + 1].symbol.empty();
            // A wide glyph that replaces the second half of another is written
            // whole, and so is the cell after a wide glyph that was removed.
            if (i >= forced_to && was[i] == cell && !(wide && !was[i + 1].symbol.empty())) continue;
            // An uncertain glyph, or one in place of an uncertain glyph, may
            // be (or have been) drawn into the glyphs before it.
            if ((cell.uncertain() || was[i].uncertain()) && i >= forced_to) {
                const int from = rewrite_from(now, i, written);
                if (from < i) {
                    forced_to = i + 1;
                    i = from - 1;
                    continue;
                }
            }
            const int w = wide ? 2 : 1;
            const int x = area.x + i;
            if (cursor_x != x || cursor_y != y) move_to(out, static_cast<std::uint16_t>(x), y);
            if (!pen_set || !(pen == cell.style)) {
                out += sgr_sequence(cell.style);
                pen = cell.style;
                pen_set = true;
            }
            if (cell.uncertain()) {
                // Its columns blank first, so that a terminal drawing it
                // narrower leaves blanks, and the cursor back (a backspace a
                // column, or a move where the blanks end the row); then the
                // glyph, and the cursor put where the next glyph goes rather
                // than where the terminal left it. A terminal drawing it
                // wider covers the glyphs of the columns it reaches: those
                // are written again after it. (Erasing in place, CSI X, would
                // save the bytes, but tmux leaves half of a wide character
                // it cuts, and later writes there erase this glyph.)
                out.append(static_cast<std::size_t>(w), ' ');
                if (i + w < width) {
                    out.append(static_cast<std::size_t>(w), '\b');
                } else {
                    move_to(out, static_cast<std::uint16_t>(x), y);
                }
                out += cell.symbol;
                cursor_x = -1;
                forced_to = std::max(forced_to, i + cell.reach);
            } else {
                out += cell.symbol;
                cursor_x = x + w;
                cursor_y = y;
            }
            // An uncertain glyph after this one may be drawn into it, so it
            // is written again whenever this one is.
            if (i + w < width && now[i + w].uncertain()) forced_to = std::max(forced_to, i + w + 1);
            written = i + w;
            i += w - 1;
        }
    }
    if (pen_set && !(pen == CellStyle{})) out += "\x1b[0m";
    return out;
}

Buffer& FrameWriter::begin(Rect area) {
    if (!(last_.area() == area)) {
        last_ = Buffer(area);
        full_ = true;
    }
    // The frame before last is blanked and drawn over: a frame of the same
    // size allocates nothing.
    if (next_.area() == area) {
        next_.clear(area);
    } else {
        next_ = Buffer(area);
    }
    return next_;
}

std::string FrameWriter::finish() {
    std::string out;
    if (full_) {
        // After a resize the screen holds anything: clear it and write all.
        out = "\x1b[0m\x1b[2J";
        Buffer blank(next_.area());
        for (std::uint16_t y = blank.area().y; y < blank.area().bottom(); ++y) {
            for (std::uint16_t x = blank.area().x; x < blank.area().right(); ++x) blank.at(x, y).symbol = "\x01";
        }
        out += diff_frames(blank, next_);
        full_ = false;
    } else {
        out = diff_frames(last_, next_);
    }
    std::swap(last_, next_);
    return out;
}

}  // namespace lmr::tui

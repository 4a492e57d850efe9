#include "tui/toolkit/buffer.hpp"

#include <algorithm>

#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

namespace {

void blank(Cell& cell) {
    cell.symbol = " ";
    cell.reach = 0;
}

// A terminal may draw a character of uncertain width in as many as two columns.
constexpr std::uint16_t kUncertainReach = 2;

// `cell`, `width` columns, with one more uncertain character drawn into it.
void reach_further(Cell& cell, int width) {
    const int from = cell.reach == 0 ? width : cell.reach;
    cell.reach = static_cast<std::uint16_t>(std::min(from + kUncertainReach, 0xFFFF));
}

// Columns [from, after) of row `y` as the rest of the glyph before them, and
// the cell at `after`, when it was the second half of a wide glyph, blank.
void cover(Buffer& buffer, std::uint16_t from, std::uint16_t after, std::uint16_t y, const Style& style) {
    for (std::uint16_t x = from; x < after; ++x) {
        Cell& rest = buffer.at(x, y);
        rest.symbol.clear();
        rest.reach = 0;
        style.apply_to(rest.style);
    }
    if (after < buffer.area().right() && buffer.at(after, y).symbol.empty()) blank(buffer.at(after, y));
}

// One of the 26 letters that pair into a flag (U+1F1E6–1F1FF), alone.
bool is_regional_indicator(std::string_view bytes) {
    return bytes.size() == 4 && bytes.substr(0, 3) == "\xF0\x9F\x87" && static_cast<unsigned char>(bytes[3]) >= 0xA6 &&
           static_cast<unsigned char>(bytes[3]) <= 0xBF;
}

}  // namespace

Rect Rect::intersection(const Rect& other) const {
    auto x1 = std::max(x, other.x);
    auto y1 = std::max(y, other.y);
    auto x2 = std::min(right(), other.right());
    auto y2 = std::min(bottom(), other.bottom());
    if (x2 <= x1 || y2 <= y1) return Rect{x1, y1, 0, 0};
    return Rect{x1, y1, static_cast<std::uint16_t>(x2 - x1), static_cast<std::uint16_t>(y2 - y1)};
}

Rect Rect::inner(std::uint16_t margin) const {
    if (width < 2 * margin || height < 2 * margin) return Rect{x, y, 0, 0};
    return Rect{static_cast<std::uint16_t>(x + margin), static_cast<std::uint16_t>(y + margin),
                static_cast<std::uint16_t>(width - 2 * margin), static_cast<std::uint16_t>(height - 2 * margin)};
}

Rect Rect::row(std::uint16_t index) const {
    if (index >= height) return Rect{x, y, 0, 0};
    return Rect{x, static_cast<std::uint16_t>(y + index), width, 1};
}

Buffer::Buffer(Rect area) : area_(area), cells_(static_cast<std::size_t>(area.width) * area.height) {}

bool Buffer::contains(std::uint16_t x, std::uint16_t y) const {
    return x >= area_.x && x < area_.right() && y >= area_.y && y < area_.bottom();
}

Cell& Buffer::at(std::uint16_t x, std::uint16_t y) {
    return cells_[static_cast<std::size_t>(y - area_.y) * area_.width + (x - area_.x)];
}

const Cell& Buffer::at(std::uint16_t x, std::uint16_t y) const {
    return cells_[static_cast<std::size_t>(y - area_.y) * area_.width + (x - area_.x)];
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style, std::size_t max_width) {
    return draw_text(x, y, text, style, max_width).end;
}

Buffer::Drawn Buffer::draw_text(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style, std::size_t max_width) {
    if (y < area_.y || y >= area_.bottom()) return Drawn{x, text.empty()};
    const std::size_t limit = std::min<std::size_t>(max_width, area_.right() > x ? area_.right() - x : 0);
    // A worker's name may be megabytes long: only what the cell can show is
    // read, up to the first glyph that does not fit.
    const std::string_view cut = fit_prefix(text, limit);
    std::size_t used = 0;
    Cell* last = nullptr;
    int last_width = 0;
    for (std::size_t pos = 0; pos < cut.size();) {
        const Glyph g = glyph_at(cut, pos);
        pos += g.source_length;
        if (g.width == 0) {
            // A combining mark joins the glyph before it.
            if (last) {
                last->symbol.append(g.bytes);
                if (g.uncertain) reach_further(*last, last_width);
            }
            continue;
        }
        if (used + static_cast<std::size_t>(g.width) > limit) return Drawn{static_cast<std::uint16_t>(x + used), false};
        auto cx = static_cast<std::uint16_t>(x + used);
        used += static_cast<std::size_t>(g.width);
        if (cx < area_.x) continue;
        auto after = static_cast<std::uint16_t>(cx + g.width);
        // A flag's second letter joins its first in one cell two columns
        // wide, so that the pair is written at once: a terminal that draws
        // a flag as one emoji then draws it whole.
        if (cx > area_.x && last == &at(static_cast<std::uint16_t>(cx - 1), y) && is_regional_indicator(last->symbol) &&
            is_regional_indicator(g.bytes)) {
            last->symbol.append(g.bytes);
            reach_further(*last, last_width);
            last_width = 2;
            cover(*this, cx, after, y, style);
            continue;
        }
        // Never leave half of a wide glyph behind.
        Cell& cell = at(cx, y);
        if (cell.symbol.empty() && cx > area_.x) blank(at(static_cast<std::uint16_t>(cx - 1), y));
        cell.symbol.assign(g.bytes);
        cell.reach = g.uncertain ? kUncertainReach : 0;
        style.apply_to(cell.style);
        cover(*this, static_cast<std::uint16_t>(cx + 1), after, y, style);
        last = &cell;
        last_width = g.width;
    }
    // A cut short by a long run of marks stands for a text not drawn whole.
    return Drawn{static_cast<std::uint16_t>(x + used), cut.size() == text.size()};
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width) {
    std::size_t left = max_width;
    for (const auto& span : line.spans) {
        if (left == 0) break;
        const Drawn drawn = draw_text(x, y, span.content, line.style.patched(span.style), left);
        left -= std::min<std::size_t>(left, static_cast<std::size_t>(drawn.end - x));
        // A glyph that did not fit ends the line.
        if (!drawn.whole) return drawn.end;
        x = drawn.end;
    }
    return x;
}

void Buffer::set_style(Rect area, const Style& style) {
    Rect r = area.intersection(area_);
    for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
        for (std::uint16_t x = r.x; x < r.right(); ++x) style.apply_to(at(x, y).style);
    }
}

void Buffer::clear(Rect area) {
    Rect r = area.intersection(area_);
    for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
        for (std::uint16_t x = r.x; x < r.right(); ++x) at(x, y) = Cell{};
    }
    // A wide glyph cut in half by the cleared area loses its other half too.
    for (std::uint16_t y = r.y; y < r.bottom(); ++y) {
        if (r.x > area_.x && r.width > 0) {
            Cell& before = at(static_cast<std::uint16_t>(r.x - 1), y);
            if (display_width(before.symbol) > 1) blank(before);
        }
        if (r.right() < area_.right() && at(r.right(), y).symbol.empty()) blank(at(r.right(), y));
    }
}

void Buffer::reset_colors() {
    for (auto& cell : cells_) {
        cell.style.fg = Color::Reset;
        cell.style.bg = Color::Reset;
    }
}

std::string Buffer::row_text(std::uint16_t y) const {
    std::string text;
    for (std::uint16_t x = area_.x; x < area_.right(); ++x) text += at(x, y).symbol;
    return text;
}

}  // namespace lmr::tui

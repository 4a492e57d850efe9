/*
 * Combines styles, lays them over cells, and measures or joins the spans of a line.
 */
#include "tui/toolkit/style.hpp"

#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

Style Style::patched(const Style& other) const {
    Style s = *this;
    if (other.fg) s.fg = other.fg;
    if (other.bg) s.bg = other.bg;
    // Modifiers only add up: a span cannot switch off its line's bold.
    s.add |= other.add;
    return s;
}

void Style::apply_to(CellStyle& cell) const {
    if (fg) cell.fg = *fg;
    if (bg) cell.bg = *bg;
    cell.modifiers |= add;
}

std::size_t Line::width() const {
    std::size_t w = 0;
    for (const auto& span : spans) w += display_width(span.content);
    return w;
}

std::size_t Line::width_within(std::size_t columns) const {
    std::size_t w = 0;
    for (const auto& span : spans) {
        // `columns - w` cannot wrap below zero, as the loop stops once `w` exceeds `columns`.
        w += display_width(fit_prefix(span.content, columns - w));
        if (w > columns) break;
    }
    return w;
}

std::string Line::text() const {
    std::string t;
    for (const auto& span : spans) t += span.content;
    return t;
}

}  // namespace lmr::tui

/*
 * Measures parts along one axis with solve_lengths, which split then turns into adjoining
 * rectangles, and places boxes in the middle of an area by halving the spare.
 */
#include "tui/toolkit/layout.hpp"

#include <algorithm>

namespace lmr::tui {

std::vector<std::uint16_t> solve_lengths(std::uint16_t extent, const std::vector<Constraint>& constraints, std::uint16_t spacing) {
    std::vector<std::uint16_t> lengths;
    std::size_t gaps = constraints.empty() ? 0 : (constraints.size() - 1) * spacing;
    std::size_t available = extent > gaps ? extent - gaps : 0;
    std::size_t wanted = 0;
    std::size_t growing = 0;
    for (const auto& c : constraints) {
        lengths.push_back(c.value);
        wanted += c.value;
        if (c.kind == Constraint::Kind::Min) ++growing;
    }
    // With extent 20, spacing 1 and parts Length 5, Min 3, Min 3, there are 18 cells available and
    // 11 wanted: the spare 7 is shared as 3 and 4, giving 5, 6 and 7. Without a Min part the spare
    // stays unused.
    if (wanted <= available) {
        std::size_t spare = available - wanted;
        std::size_t seen = 0;
        for (std::size_t i = 0; i < constraints.size() && growing > 0; ++i) {
            if (constraints[i].kind != Constraint::Kind::Min) continue;
            ++seen;
            std::size_t share = spare / growing + (seen == growing ? spare % growing : 0);
            lengths[i] = static_cast<std::uint16_t>(lengths[i] + share);
        }
        return lengths;
    }
    std::size_t left = available;
    // With 10 available, 6, 3 and 4 become 6, 3 and 1; parts after the space runs out get 0 but
    // keep their index.
    for (auto& l : lengths) {
        l = static_cast<std::uint16_t>(std::min<std::size_t>(l, left));
        left -= l;
    }
    return lengths;
}

std::vector<Rect> split(Rect area, Direction direction, const std::vector<Constraint>& constraints) {
    const bool horizontal = direction == Direction::Horizontal;
    auto lengths = solve_lengths(horizontal ? area.width : area.height, constraints);
    std::vector<Rect> parts;
    std::uint16_t pos = horizontal ? area.x : area.y;
    for (auto l : lengths) {
        parts.push_back(horizontal ? Rect{pos, area.y, l, area.height} : Rect{area.x, pos, area.width, l});
        pos = static_cast<std::uint16_t>(pos + l);
    }
    return parts;
}

Rect centered_horizontally(Rect area, std::uint16_t width) {
    // Capping first keeps the subtraction below from going negative; a width of 7 in 10 starts 1
    // column in.
    width = std::min(width, area.width);
    return Rect{static_cast<std::uint16_t>(area.x + (area.width - width) / 2), area.y, width, area.height};
}

Rect centered(Rect area, std::uint16_t width, std::uint16_t height) {
    Rect r = centered_horizontally(area, width);
    height = std::min(height, area.height);
    r.y = static_cast<std::uint16_t>(area.y + (area.height - height) / 2);
    r.height = height;
    return r;
}

}  // namespace lmr::tui

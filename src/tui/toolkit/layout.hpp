// Splitting an area into parts by constraints.
#pragma once

#include <cstdint>
#include <vector>

#include "tui/toolkit/buffer.hpp"

namespace lmr::tui {

struct Constraint {
    enum class Kind : std::uint8_t { Length, Min };
    Kind kind;
    std::uint16_t value;
};
inline Constraint length(std::uint16_t n) { return Constraint{Constraint::Kind::Length, n}; }
inline Constraint min(std::uint16_t n) { return Constraint{Constraint::Kind::Min, n}; }

enum class Direction : std::uint8_t { Horizontal, Vertical };

// Lengths along one extent: every part gets its length or minimum, the
// space left over goes to the Min parts (shared, the remainder to the last
// one); when the extent is too short, the parts at the end lose first.
std::vector<std::uint16_t> solve_lengths(std::uint16_t extent, const std::vector<Constraint>& constraints, std::uint16_t spacing = 0);

// The area cut into consecutive parts along `direction`.
std::vector<Rect> split(Rect area, Direction direction, const std::vector<Constraint>& constraints);

// A box of `width` × `height` (each at most the area's) in the middle of
// `area`; an odd spare cell goes below and to the right.
Rect centered(Rect area, std::uint16_t width, std::uint16_t height);
Rect centered_horizontally(Rect area, std::uint16_t width);

}  // namespace lmr::tui

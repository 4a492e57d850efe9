// What the activity log keeps of a text: what its row can show, made as the
// entry is made. A description holds an ID or a key of any length, and an
// error whatever the service said; a log of a hundred entries must not hold
// a hundred copies of them.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lmr::tui {

// Characters of a description the ACTION column shows.
inline constexpr std::size_t kActivityDescriptionKept = 34;
// Characters of an error the line under the selected entry shows in the
// widest log: a box of 100 columns, its two borders and the line's indent.
inline constexpr std::size_t kActivityErrorKept = 100 - 2 - 8;
// Columns of the error line in a log narrower than its indent.
inline constexpr std::size_t kActivityNarrowErrorColumns = 7;

// What an entry keeps of a description made of `pieces`: its first
// kActivityDescriptionKept characters, each piece read no further than that.
std::string kept_description(std::initializer_list<std::string_view> pieces);

// What an entry keeps of its error: as much as the error line shows, in a
// log of any width.
std::string kept_activity_error(std::string_view error);

}  // namespace lmr::tui

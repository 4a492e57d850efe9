// What the activity log keeps of a text: what its row can show, made as the
// entry is made. A description holds an ID or a key of any length, and an
// error whatever the service said; a log of a hundred entries must not hold
// a hundred copies of them.
#pragma once

#include <cstddef>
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

// A text of at most `characters` characters built from pieces, each read no
// further than still fits.
class KeptText {
public:
    explicit KeptText(std::size_t characters) : left_(characters) {}
    KeptText& add(std::string_view piece);
    std::string take() && { return std::move(text_); }

private:
    std::string text_;
    std::size_t left_;
};

// What an entry keeps of its error: as much as the error line shows, in a
// log of any width.
std::string kept_activity_error(std::string_view error);

}  // namespace lmr::tui

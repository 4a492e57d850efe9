#include "tui/activity_text.hpp"

#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

std::string kept_description(std::initializer_list<std::string_view> pieces) {
    // A piece cut at the bound already takes the joined text past it, so
    // cutting each piece first and the joined text last keeps what cutting
    // the whole would.
    std::string joined;
    for (std::string_view piece : pieces) joined += char_prefix(piece, kActivityDescriptionKept);
    return std::string(char_prefix(joined, kActivityDescriptionKept));
}

std::string kept_activity_error(std::string_view error) {
    // The line shows the first characters of the error, or in a log too
    // narrow for its indent what fits its few columns: both are starts of the
    // text, so the longer holds the other.
    std::string_view wide = char_prefix(error, kActivityErrorKept);
    std::string_view narrow = fit_prefix(error, kActivityNarrowErrorColumns);
    return std::string(wide.size() >= narrow.size() ? wide : narrow);
}

}  // namespace lmr::tui

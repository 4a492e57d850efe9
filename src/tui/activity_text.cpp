#include "tui/activity_text.hpp"

#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

namespace {

// The first characters of `text`, at most `count`, and how many they are.
std::pair<std::string_view, std::size_t> counted_prefix(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    std::size_t n = 0;
    for (; n < count && pos < text.size(); ++n) pos += decode_utf8(text, pos).length;
    return {text.substr(0, pos), n};
}

}  // namespace

KeptText& KeptText::add(std::string_view piece) {
    auto [kept, characters] = counted_prefix(piece, left_);
    text_ += kept;
    left_ -= characters;
    return *this;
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

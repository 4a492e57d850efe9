/*
 * Turns two dotted versions into lists of numbers and compares them from the left, where the first
 * difference decides. Unreadable pieces become 0, so a comparison cannot fail.
 */
#include "config/version_compare.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

namespace lmr::config {

namespace {

// Digits with an optional leading "+"; anything else, or a number too
// large for 64 bits, counts as 0.
std::uint64_t piece_value(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return 0;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Trailing text voids the whole piece: for "25-beta" from_chars stops after 25, short of the
    // end, and the result is 0.
    if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
    return value;
}

// "0.23.25" gives {0, 23, 25}; an empty text gives {0}, so the list is never empty.
std::vector<std::uint64_t> pieces(std::string_view version) {
    std::vector<std::uint64_t> out;
    for (std::size_t start = 0;;) {
        std::size_t dot = version.find('.', start);
        out.push_back(piece_value(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

}  // namespace

bool is_newer_version(std::string_view candidate, std::string_view current) {
    auto a = pieces(candidate);
    auto b = pieces(current);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // "0.10.0" is newer than "0.9.5" because 10 > 9, although "9" sorts after "10" as text.
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return a.size() > b.size();
}

}  // namespace lmr::config

/*
 * Percent-encodes an ID byte by byte so that it stays a single path segment; the two public
 * functions differ only in how they treat empty and dot-only IDs.
 */
#include "public_api/path_segment.hpp"

#include "base/hex.hpp"
#include "output/visible_controls.hpp"

namespace lmr::public_api {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string percent_encode(std::string_view id, bool encode_dots) {
    std::string out;
    out.reserve(id.size());
    // The unsigned type keeps bytes above 0x7F positive. Each byte of a multi-byte character is
    // escaped separately, and "a b" becomes "a%20b".
    for (unsigned char c : id) {
        if (is_unreserved(c) && !(encode_dots && c == '.')) {
            out.push_back(static_cast<char>(c));
        } else {
            append_percent_escape(out, c);
        }
    }
    return out;
}

}  // namespace

Result<std::string> encode_path_segment(std::string_view id, std::string_view label) {
    if (id.empty()) return fail(CliError::usage("The " + std::string(label) + " cannot be empty."));
    if (id == "." || id == "..") return fail(CliError::usage("Invalid " + std::string(label) + " " + output::in_backticks(id) + "."));
    return percent_encode(id, false);
}

// An empty ID gives an empty segment here, and "v1.2" keeps its dot because only whole dot
// segments are affected.
std::string encode_link_segment(std::string_view id) { return percent_encode(id, id == "." || id == ".."); }

}  // namespace lmr::public_api

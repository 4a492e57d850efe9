/*
 * Makes a quoted, escaped copy of a text for messages, decoding it one character at a time and
 * copying unchanged what needs no escape.
 */
#include "commands/tabrix/rows/import/message_quote.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace lmr::commands::tabrix::import {

namespace {

// Control characters, the soft hyphen and the invisible format and separator
// characters that could hide a difference between two texts.
bool is_invisible(char32_t c) {
    // Includes the private use ranges, U+E000 to U+F8FF and from U+F0000 on, whose characters have
    // no agreed look.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xE0000 && c <= 0xE007F) || c >= 0xF0000;
}

}  // namespace

std::string quote_for_message(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto ch = decode_utf8(text, pos);
        // Stands in for bytes that do not decode. A real U+FFFD in the text has a code point and
        // is copied as it is, so the two stay apart.
        char32_t c = ch.code_point.value_or(0xFFFD);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default:
                if (!ch.code_point || is_invisible(c)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                } else {
                    out.append(text.substr(pos, ch.length));
                }
        }
        pos += ch.length;
    }
    out.push_back('"');
    return out;
}

}  // namespace lmr::commands::tabrix::import

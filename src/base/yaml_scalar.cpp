/*
 * Turns a text into a YAML scalar in one of two forms. A text that passes is_plain_safe is
 * returned unchanged; any other is decoded character by character and written between double
 * quotes, with append_escape giving the numeric escapes.
 */
#include "base/yaml_scalar.hpp"

#include <array>
#include <cstdio>

#include "base/utf8.hpp"

namespace lmr {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_plain_safe_char(char c) {
    if (is_ascii_letter(c) || (c >= '0' && c <= '9')) return true;
    // Colon and # are left out, so "a: b" and "a #b" are quoted instead of reading as a mapping or
    // a comment.
    return std::string_view(" -_./()").find(c) != std::string_view::npos;
}

// Words that some YAML reader resolves to null or a boolean (YAML 1.1 too).
bool is_reserved_word(std::string_view value) {
    std::string lower;
    for (char c : value) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    for (std::string_view word : {"true", "false", "yes", "no", "on", "off", "y", "n", "null"}) {
        if (lower == word) return true;
    }
    return false;
}

bool is_plain_safe(std::string_view value) {
    // Empty would read back as null and a reader drops a trailing space. Starting with a letter
    // rules out numbers, "~" and list dashes.
    if (value.empty() || value.back() == ' ' || !is_ascii_letter(value.front())) return false;
    for (char c : value) {
        if (!is_plain_safe_char(c)) return false;
    }
    return !is_reserved_word(value);
}

void append_escape(std::string& out, char32_t c) {
    // The longest escape is \U and eight digits: 10 characters and the terminator.
    std::array<char, 12> buf{};
    if (c <= 0xFF) {
        std::snprintf(buf.data(), buf.size(), "\\x%02X", static_cast<unsigned>(c));
    } else if (c <= 0xFFFF) {
        std::snprintf(buf.data(), buf.size(), "\\u%04X", static_cast<unsigned>(c));
    } else {
        std::snprintf(buf.data(), buf.size(), "\\U%08X", static_cast<unsigned>(c));
    }
    out += buf.data();
}

}  // namespace

std::string yaml_string_scalar(std::string_view text) {
    if (is_plain_safe(text)) return std::string(text);
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        Utf8Char ch = decode_utf8(text, pos);
        if (!ch.code_point) {
            // decode_utf8 steps one byte on failure, so a cut E2 82 becomes two U+FFFD here, where
            // to_utf8_lossy writes one.
            append_utf8(out, 0xFFFD);
        } else if (char32_t c = *ch.code_point; c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
                   c == 0xFFFE || c == 0xFFFF) {
            // Not printable in YAML, or a line break that a reader would fold.
            append_escape(out, c);
        } else {
            out += text.substr(pos, ch.length);
        }
        pos += ch.length;
    }
    out += '"';
    return out;
}

}  // namespace lmr

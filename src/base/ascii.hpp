// ASCII case folding, for the protocol words that compare without case
// (header names, URL schemes and hosts, charset labels, HTTP methods), hex
// digits, the token rule of HTTP header names and methods, and the white
// space around a header's value.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace lmr {

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The value of a hexadecimal digit, or -1 for any other character.
inline int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One of RFC 9110's token characters.
inline bool is_http_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// RFC 9110 token characters, at least one: header names and methods.
inline bool is_http_token(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return is_http_token_char(c); });
}

// HTTP's optional white space (spaces and tabs) around a header field's
// value is not part of it.
inline bool is_optional_white_space(char c) { return c == ' ' || c == '\t'; }

inline std::string_view trim_optional_white_space(std::string_view text) {
    while (!text.empty() && is_optional_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_optional_white_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace lmr

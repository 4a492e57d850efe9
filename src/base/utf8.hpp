// UTF-8 checks shared by argument, environment and file reading.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lmr {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The check of `is_valid_utf8` over text that arrives in pieces, which may
// cut a character in two: the piece's last bytes wait for the next one.
class Utf8PieceCheck {
public:
    void feed(std::string_view piece);
    // Whether all the pieces fed make well-formed UTF-8 that ends with a
    // whole character.
    bool valid() const { return valid_ && held_ == 0; }

private:
    char held_bytes_[4] = {};
    std::size_t held_ = 0;  // bytes of a character the last piece cut
    std::size_t need_ = 0;  // the bytes that character takes
    bool valid_ = true;
};

// How many of the last bytes of `text` begin a well-formed character that
// its end cuts short (at most 3): what waits for the next piece of a text
// that arrives in pieces. A lead byte, then the continuation bytes it
// allows, and too few of them; 0 when the text ends with a whole character
// or with bytes no character could continue.
std::size_t utf8_cut_tail(std::string_view text);

// The number of Unicode scalar values in valid UTF-8 `text` (continuation
// bytes are not counted).
std::size_t utf8_char_count(std::string_view text);

// One decoded character: its code point and its length in bytes. A byte that
// does not start a well-formed sequence decodes as nothing, with length 1.
struct Utf8Char {
    std::optional<char32_t> code_point;
    std::size_t length = 1;
};
Utf8Char decode_utf8(std::string_view text, std::size_t pos);

namespace detail {
// Length of the well-formed sequence starting at `p`, or the number of bytes
// that form its maximal ill-formed prefix, negated (at least 1).
inline long sequence_length(const unsigned char* p, const unsigned char* end) {
    unsigned char c = *p;
    if (c < 0x80) return 1;
    int len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return -1;
    }
    if (end - p < 2 || p[1] < lo || p[1] > hi) return -1;
    for (int i = 2; i < len; ++i) {
        if (p + i >= end || (p[i] & 0xC0) != 0x80) return -i;
    }
    return len;
}

}  // namespace detail

// The length in bytes of the well-formed character at `text[pos]`, or the
// length of the maximal ill-formed part there, negated (at least 1): the
// part that to_utf8_lossy replaces by one U+FFFD. Inline: the terminal's
// sanitiser asks it of every character that is not plain ASCII.
inline long utf8_sequence_length(std::string_view text, std::size_t pos) {
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    return detail::sequence_length(base + pos, base + text.size());
}

// Writes the UTF-8 form of a Unicode scalar value at `out`, which has room
// for 4 bytes; gives the end of what was written.
inline char* put_utf8(char* out, char32_t code_point) {
    if (code_point < 0x80) {
        *out++ = static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code_point >> 6));
        *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code_point >> 12));
        *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code_point >> 18));
        *out++ = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return out;
}

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// Unicode's White_Space property: tab to carriage return, space, next line,
// no-break space and the other Unicode spaces and separators.
bool is_unicode_whitespace(char32_t c);

// `text` without leading and trailing Unicode white space.
std::string_view trim_whitespace(std::string_view text);

// The words of `text` (the pieces between runs of Unicode white space, empty
// ones dropped) joined by one space: line breaks and indentation collapse.
std::string join_words(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal ill-formed part, as paths and names are shown to the user.
std::string to_utf8_lossy(std::string_view text);

}  // namespace lmr

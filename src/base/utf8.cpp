#include "base/utf8.hpp"

#include <utility>

namespace lmr {

namespace {

// The length of the well-formed sequence at `p`, or, when there is none, the
// negated length of its maximal ill-formed prefix (at least one byte).
int sequence_length(const unsigned char* p, const unsigned char* end) {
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
        if (end - p <= i || (p[i] & 0xC0) != 0x80) return -i;
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        int len = sequence_length(p, end);
        if (len < 0) return false;
        p += len;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    const auto* start = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = start;
    const auto* end = p + text.size();
    while (p < end) {
        int len = sequence_length(p, end);
        if (len > 0) {
            out.append(text.substr(static_cast<std::size_t>(p - start), static_cast<std::size_t>(len)));
            p += len;
        } else {
            out.append("\xEF\xBF\xBD");
            p += -len;
        }
    }
    return out;
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

namespace {

// The code point at `pos` of valid UTF-8 `text` and its length in bytes.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return {c, 1};
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len && pos + i < text.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return {cp, len};
}

// The length of the white space character at `pos`, or 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
    auto [cp, len] = decode_at(text, pos);
    return is_unicode_space(cp) ? len : 0;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t n = space_at(text, start);
        if (n == 0) break;
        start += n;
    }
    std::size_t end = start;
    for (std::size_t pos = start; pos < text.size();) {
        std::size_t n = space_at(text, pos);
        std::size_t len = n ? n : decode_at(text, pos).second;
        pos += len;
        if (!n) end = pos;
    }
    return text.substr(start, end - start);
}

std::string join_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (std::size_t pos = 0; pos < text.size();) {
        if (std::size_t n = space_at(text, pos)) {
            gap = !out.empty();
            pos += n;
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        std::size_t len = decode_at(text, pos).second;
        out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

}  // namespace lmr

/*
 * Converts between bytes and Base64 text by passing bits through an integer, six at a time on the
 * text side and eight on the byte side. The variant picks the last two digits of the alphabet and
 * whether padding is written and required.
 */
#include "base/base64.hpp"

#include <cstdint>

namespace lmr {

namespace {

// Returns 0 to 63, or -1 for a character outside the variant's alphabet; "=" is such a character,
// so misplaced padding fails here.
int digit_value(char c, Base64 variant) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    const bool url = variant == Base64::UrlNoPadding;
    if (c == (url ? '-' : '+')) return 62;
    if (c == (url ? '_' : '/')) return 63;
    return -1;
}

}  // namespace

// Empty text decodes to an empty string, not to nothing.
std::optional<std::string> decode_base64(std::string_view text, Base64 variant) {
    std::string_view digits = text;
    if (variant == Base64::Standard) {
        if (text.size() % 4 != 0) return std::nullopt;
        // At most two "=" are valid padding; a third stays among the digits and is refused in the
        // loop.
        for (int i = 0; i < 2 && digits.ends_with('='); ++i) digits.remove_suffix(1);
    }
    // One digit alone cannot end an encoding.
    if (digits.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(digits.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : digits) {
        int digit = digit_value(c, variant);
        if (digit < 0) return std::nullopt;
        // For "TWE=", T and W (19, 22) make 1238 with 12 bits: the top eight give 77, "M", and 6
        // stays. E (4) makes 388 with 10 bits, giving 97, "a", and 0 stays.
        bits = (bits << 6) | static_cast<std::uint32_t>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
            bits &= (1u << count) - 1;
        }
    }
    // Leftover bits must be zero, so "TWF=" is refused although its whole bytes match those of
    // "TWE=".
    if (bits != 0) return std::nullopt;
    return out;
}

std::string encode_base64(std::string_view bytes, Base64 variant) {
    const bool url = variant == Base64::UrlNoPadding;
    const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts to unsigned char, a byte above 127 could sign-extend and overwrite its
        // neighbours' bits.
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2) out += alphabet[(v >> 6) & 63];
        // One leftover byte gives two digits and two "=" ("M" becomes "TQ=="); two give three
        // digits and one "=".
        if (!url) out.append(3 - rest, '=');
    }
    return out;
}

}  // namespace lmr

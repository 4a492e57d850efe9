#include "config/token_claims.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace lmr::config {

namespace {

constexpr std::string_view kNotAvailable = "N/A";

int base64url_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Strict base64url without padding: any other character (also "="), a
// length no encoding has, or stray low bits in the last digit fail.
std::optional<std::vector<std::uint8_t>> decode_base64url(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int digit = base64url_digit(c);
        if (digit < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    if (acc != 0) return std::nullopt;
    return out;
}

std::string uuid_text(const std::uint8_t* bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0f]);
    }
    return out;
}

}  // namespace

TokenClaims decode_token_claims(std::string_view token) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        std::size_t dot = token.find('.', start);
        pieces.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() < 3) return {std::string(kNotAvailable), std::string(kNotAvailable)};

    TokenClaims claims{std::string(pieces[1]), std::string(kNotAvailable)};
    // The workspace ID sits as 16 raw bytes at offsets 4 to 19.
    if (auto bytes = decode_base64url(pieces[2]); bytes && bytes->size() >= 20) {
        claims.space_id = uuid_text(bytes->data() + 4);
    }
    return claims;
}

}  // namespace lmr::config

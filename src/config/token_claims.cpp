/*
 * Splits a dotted token, takes the second piece unchanged as the token ID and decodes the third
 * for the workspace ID. Both fields default to "N/A", and a piece that is missing or does not
 * decode leaves its field at that, so there is no error to return.
 */
#include "config/token_claims.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "base/base64.hpp"

namespace lmr::config {

namespace {

constexpr std::string_view kNotAvailable = "N/A";

// Hyphens go in before bytes 4, 6, 8 and 10, giving digit groups of 8-4-4-4-12; 32 digits and 4
// hyphens fill the 36 reserved. The caller must supply 16 readable bytes.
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
    if (auto bytes = decode_base64(pieces[2], Base64::UrlNoPadding); bytes && bytes->size() >= 20) {
        // The last byte read is at offset 4 + 15 = 19, hence the minimum size of 20.
        claims.space_id = uuid_text(reinterpret_cast<const std::uint8_t*>(bytes->data()) + 4);
    }
    return claims;
}

}  // namespace lmr::config

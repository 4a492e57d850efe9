/*
 * Checks two small parsers with tables of cases: decode_token_claims, which takes a token ID and a
 * workspace ID from a dotted token, and is_newer_version, which compares dotted version numbers.
 * The tokens are built here, with a local encoder and a known payload, so each row controls the
 * exact byte count. Neither parser reports errors: bad input gives "N/A" or false.
 */
#include <gtest/gtest.h>

#include "config/token_claims.hpp"
#include "config/version_compare.hpp"

namespace lmr::config {
namespace {

// Encodes with the URL alphabet and no "=" padding, three bytes to four digits. A single byte 0xff
// gives "_w": its top six bits are 63, and the two left over, followed by four zero bits, are 48.
std::string base64url(const std::vector<unsigned char>& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
    }
    if (bytes.size() - i == 1) {
        unsigned v = bytes[i] << 16;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
    } else if (bytes.size() - i == 2) {
        // Two remaining bytes are 16 bits and need three digits, so the loop stops at shift 6 and
        // the last digit carries two zero bits.
        unsigned v = bytes[i] << 16 | bytes[i + 1] << 8;
        for (int s = 18; s >= 6; s -= 6) out += kDigits[(v >> s) & 63];
    }
    return out;
}

// Four bytes of something else, then the workspace ID, then `tail` bytes.
std::vector<unsigned char> payload(std::size_t tail) {
    std::vector<unsigned char> bytes = {0xde, 0xad, 0xbe, 0xef};
    for (unsigned char b : {0x0A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x01, 0x23, 0x45, 0x67})
        bytes.push_back(b);
    for (std::size_t i = 0; i < tail; ++i) bytes.push_back(0xff);
    return bytes;
}

TEST(TokenClaims, ReadsTheTokenIdAndTheWorkspace) {
    const std::string space = "0abcdef0-1234-5678-9abc-def001234567";
    // The full payload is 4 + 16 = 20 bytes. One byte fewer cuts the workspace ID short, which
    // must give "N/A" while the token ID is still read.
    std::vector<unsigned char> nineteen = payload(0);
    nineteen.pop_back();
    struct Case {
        std::string token;
        std::string id;
        std::string space;
    };
    // Payloads of 20, 21 and 22 bytes reach all three endings of the encoder. The token ID needs a
    // third part to be present, though not a valid one: it may even be empty, but "v1.tok123"
    // yields neither value.
    const Case cases[] = {
        {"v1.tok123." + base64url(payload(0)), "tok123", space},
        {"v1.tok123." + base64url(payload(1)) + ".more", "tok123", space},
        {"v1.." + base64url(payload(2)), "", space},
        {"v1.tok123." + base64url(nineteen), "tok123", "N/A"},
        {"v1.tok123." + base64url(payload(1)) + "==", "tok123", "N/A"},
        {"v1.tok123.not base64!", "tok123", "N/A"},
        {"v1.tok123.A", "tok123", "N/A"},  // a length no encoding has
        {"v1.tok123.AB", "tok123", "N/A"}, // stray low bits in the last digit
        {"v1.tok123", "N/A", "N/A"},
        {"", "N/A", "N/A"},
    };
    for (const auto& c : cases) {
        auto claims = decode_token_claims(c.token);
        EXPECT_EQ(claims.token_id, c.id) << c.token;
        EXPECT_EQ(claims.space_id, c.space) << c.token;
    }
}

TEST(VersionCompare, ComparesNumbersPieceByPiece) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Pieces compare as numbers, so 3 is below 25, and when all shared pieces are equal the longer
    // version wins: 1.2.0 is newer than 1.2. Candidates with a piece such as "v1" or "0-rc1", or
    // one too large to hold, are not newer, though "+1" is read as 1.
    const Case cases[] = {
        {"0.24.0", "0.23.25", true},   {"0.23.25", "0.23.25", false}, {"0.23.3", "0.23.25", false},
        {"1.2.0", "1.2", true},        {"1.2", "1.2.0", false},       {"v1.0", "0.9", false},
        {"0.24.0-rc1", "0.24.0", false}, {"+1.0", "0.9", true},       {"1.99999999999999999999", "1.1", false},
        {"", "0", false},              {"10.0.0", "9.99.99", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

}  // namespace
}  // namespace lmr::config

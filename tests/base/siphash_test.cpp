// The cache file names depend on this hash staying bit-exact, and the
// dashboard's IDs on its key being used as SipHash uses it. The expected
// values come from an independent SipHash-1-3: Python's bytes hash, with a
// zero seed for the zero key, and with PYTHONHASHSEED=1 and =12345 for the
// keys Python draws from those seeds (its LCG's first 16 bytes, k0 then k1,
// little-endian); across the 8-byte block boundaries and over a long text.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/siphash.hpp"

namespace lmr {
namespace {

TEST(SipHash13, MatchesTheReferenceWithZeroKeys) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "ef09e0f4895a251d"},
        {"a", "719b50b9a4f0e9f3"},
        {"1234567", "b9a4f30e757fe044"},
        {"12345678", "40cc4e544a5af2cd"},
        {"123456789abcdef", "de17b777a233138a"},
        {"123456789abcdefg", "56614faeecacf152"},
        {"http://127.0.0.1:8766", "19850cd756066a50"},
        {"https://developers.lumora.com", "520403f5eee05378"},
    };
    for (const auto& [message, hex] : cases) {
        EXPECT_EQ(fmt::format("{:016x}", siphash13(0, 0, message + "\xff")), hex) << message;
    }
}

TEST(SipHash13, MatchesTheReferenceWithKeysAtAnyAlignment) {
    struct Case {
        std::uint64_t k0, k1;
        std::string message;
        std::string hex;
    };
    constexpr std::uint64_t a0 = 0xaed66ce184be2329, a1 = 0xebe9bbf1f1499052;  // PYTHONHASHSEED=1
    constexpr std::uint64_t b0 = 0x25556dc46dc3dca0, b1 = 0xfc3ee4dbd06f6c90;  // PYTHONHASHSEED=12345
    const Case cases[] = {
        {a0, a1, "a", "d6300bc9f7cc0e73"},
        {a0, a1, "1234567", "84a31031575efe31"},
        {a0, a1, "12345678", "06f07c60efe2bad9"},
        {a0, a1, "123456789abcdef", "6fb76ec3a6457837"},
        {a0, a1, "123456789abcdefg", "cc55460cf7d1912a"},
        {a0, a1, std::string(1000, 'x'), "5d5a886a4b1a1f77"},
        {b0, b1, "a", "83a33d688c5cf68f"},
        {b0, b1, "12345678", "158d1acebf100fd3"},
        {b0, b1, "123456789abcdefg", "a8850a79821aa356"},
        {b0, b1, std::string(1000, 'x'), "64f272bfa2d32aec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(fmt::format("{:016x}", siphash13(c.k0, c.k1, c.message)), c.hex);
        // The words are loaded whole wherever the text starts.
        for (std::size_t offset = 1; offset < 8; ++offset) {
            const std::string shifted = std::string(offset, '-') + c.message;
            EXPECT_EQ(fmt::format("{:016x}", siphash13(c.k0, c.k1, std::string_view(shifted).substr(offset))), c.hex) << offset;
        }
    }
}

}  // namespace
}  // namespace lmr

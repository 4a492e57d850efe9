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

// Every length from 0 to 24 (each tail length, in the first, second and
// third word), with the 64-bit and the 128-bit output, from the same
// independent SipHash (the reference's c and d rounds and its 128-bit mode,
// checked against the reference's own SipHash-2-4 vectors). The bytes are
// 7i + 1, so that no two places of a tail hold the same byte.
TEST(SipHash13, EveryTailLengthInBothOutputs) {
    constexpr std::uint64_t k0 = 0xaed66ce184be2329, k1 = 0xebe9bbf1f1499052;  // PYTHONHASHSEED=1
    const char* const expected[][3] = {
        {"96a9733ef308a1d7", "a794ff2aee917172", "d3a1c873766a1691"},
        {"c1147c52c3233753", "ba4e2c322f833c92", "f1a12edcf0ed6997"},
        {"589d93f5e0b92644", "ed194ed313adc163", "04396e8639ed0c7a"},
        {"c486e8a465f3ca39", "1b2bedb152ef2b1d", "0a8b80127d99ee07"},
        {"3153e9bd766cf8e8", "136c360b9a5e1385", "76777352fe356f27"},
        {"47a56c708f4862e5", "529c39e92e0d3659", "39ec516aba6f8877"},
        {"8096d4d8930ed97c", "405368b306088ae4", "a97aa8bcbb019252"},
        {"5c994516a4101331", "b45d743b01546ca4", "fc138b106b0f54cb"},
        {"7cbd3a6d1943283b", "abe9b51822751b23", "2f0e68976d9e6fa7"},
        {"9820252ce8900e20", "efb8a97cfab605f8", "c42201c5a5092e6d"},
        {"9d3e4ca0eb98280f", "703f6677b3ec3fd3", "c4973b07f0643ba2"},
        {"f63470557ae59c6b", "c6d2fba130ed0f88", "b65e34c270e8243a"},
        {"1b2e3dca61ee2937", "4add2a045a34dbe4", "893a65088dac3b4c"},
        {"72181331f4fc9111", "283ceb9d0f9cf9a2", "9fa08a7fc9ccd46a"},
        {"c469cb6c2c8c24c9", "eca9311e0369e4b6", "10d161c20e2e79c1"},
        {"8094fdf99c4d6cb4", "e6c3001800268a7f", "959b2dee1f73d3e2"},
        {"2d2a74a1a5662e5f", "70078f8e8e0dce59", "4b522af926d84a33"},
        {"2b8cf418da5a51ba", "04f949f7190297b1", "36a8f75d3c8bfc21"},
        {"154161a4dbf35244", "0d5a4c4330f3f0cd", "f1ece64c9917cd09"},
        {"b674f661f86ebf52", "b9c407fe6a97aa0f", "bc30120506a3ebb7"},
        {"0a731ea8d07ca79a", "f48c52671fbea7ca", "39548fd347926226"},
        {"7a75ad387c03599e", "72aee5e09eb4ad7d", "b00d68db0150e75b"},
        {"c47ff300383a1406", "900ef6e8f02f5bd1", "bbda85527a831c70"},
        {"6466ae5963d1b8b8", "adb4556d42fe4acc", "e436bb3837f1df94"},
        {"5fcfc2fab136b6ab", "d2343322fbc7c2db", "4372420d018a0662"},
    };
    std::string message;
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(fmt::format("{:016x}", siphash13(k0, k1, message)), expected[n][0]);
        const SipHash128 wide = siphash13_128(k0, k1, message);
        EXPECT_EQ(fmt::format("{:016x}", wide.low), expected[n][1]);
        EXPECT_EQ(fmt::format("{:016x}", wide.high), expected[n][2]);
        message += static_cast<char>(7 * n + 1);
    }
}

TEST(SipHash13, TheWideOutputMatchesTheReferenceOverALongText) {
    constexpr std::uint64_t k0 = 0xaed66ce184be2329, k1 = 0xebe9bbf1f1499052;
    const SipHash128 wide = siphash13_128(k0, k1, std::string(1000, 'x'));
    EXPECT_EQ(fmt::format("{:016x} {:016x}", wide.low, wide.high), "bd98d4c5aeaf2081 d352fc791ca335e6");
}

}  // namespace
}  // namespace lmr

// The cache file names depend on this hash staying bit-exact; the expected
// values come from an independent SipHash-1-3 (Python's bytes hash with a
// zero seed), across the 8-byte block boundaries.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "public_api/siphash.hpp"

namespace lmr::public_api {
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

}  // namespace
}  // namespace lmr::public_api

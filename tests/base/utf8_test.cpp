#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace lmr {
namespace {

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_whitespace(" \t\u00a0\u3000word x\u2029\n"), "word x");
    EXPECT_EQ(trim_whitespace("\u200bword"), "\u200bword");  // zero-width space is not white space
    EXPECT_EQ(trim_whitespace("   "), "");
    EXPECT_EQ(trim_whitespace("\xff "), "\xff");  // invalid bytes stop the trim, no crash
}

TEST(Utf8, LossyReplacesEachIllFormedPart) {
    EXPECT_EQ(to_utf8_lossy("a\xff" "b"), "a\uFFFD" "b");
    EXPECT_EQ(to_utf8_lossy("\xe2\x82"), "\uFFFD");  // a truncated sequence is one part
    EXPECT_EQ(to_utf8_lossy("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate bytes
    EXPECT_EQ(to_utf8_lossy("\u00e9t\u00e9"), "\u00e9t\u00e9");
}

}  // namespace
}  // namespace lmr

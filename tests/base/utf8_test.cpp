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

// Whatever places a text is cut at, the pieces pass exactly when the whole
// text does: characters cut in two, and faults on either side of a cut.
TEST(Utf8, PieceCheckAgreesWithTheWholeTextWhereverItIsCut) {
    const std::string texts[] = {
        "plain ascii",
        "\u00e9t\u00e9 \u20ac \U0001F600!",
        "\U0001F600\U0001F600",
        "a\xe2\x82",              // ends inside a character
        "\xe2\x82" "a",           // a character broken off by ASCII
        "\xc0\x80",               // overlong
        "\xed\xa0\x80",           // a surrogate
        "\xf4\x90\x80\x80",       // above U+10FFFF
        "a\x80" "b",              // a lone continuation byte
        "\xf0\x9f\x98\x80\x80",   // one continuation byte too many
        "\xe2\xe2\x82\xac",       // a lead byte where a continuation belongs
        "x\xff",
        "\xf8\x88\x80\x80\x80",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const bool whole = is_valid_utf8(text);
        for (std::size_t a = 0; a <= text.size(); ++a) {
            for (std::size_t b = a; b <= text.size(); ++b) {
                Utf8PieceCheck check;
                check.feed(std::string_view(text).substr(0, a));
                check.feed(std::string_view(text).substr(a, b - a));
                check.feed(std::string_view(text).substr(b));
                EXPECT_EQ(check.valid(), whole) << "cut at " << a << " and " << b;
            }
        }
    }
}

}  // namespace
}  // namespace lmr

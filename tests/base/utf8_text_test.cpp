#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace lmr {
namespace {

TEST(Utf8Words, JoinsThePiecesBetweenAnyUnicodeWhiteSpace) {
    EXPECT_EQ(join_words("upstream\n   timed out "), "upstream timed out");
    // U+00A0 no-break space and U+3000 ideographic space separate words too.
    EXPECT_EQ(join_words("a\u00a0\u00a0b\r\n\u3000\u00e9"), "a b \u00e9");
    EXPECT_EQ(join_words(" \n "), "");
}

}  // namespace
}  // namespace lmr

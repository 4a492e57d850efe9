#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace lmr {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedRunOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},
        {"\xe2\x82", "\xef\xbf\xbd"},                                // a truncated sequence is one run
        {"\xe2\x82x", "\xef\xbf\xbdx"},                              // cut short by an ASCII byte
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},    // a surrogate: no valid prefix
        {"\xc3\xa9\x80", "\xc3\xa9\xef\xbf\xbd"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(to_utf8_lossy(in), out);
}

TEST(UnicodeSpace, TrimsAndJoinsAtEveryKindOfWhiteSpace) {
    // U+00A0 no-break space, U+2003 em space, U+3000 ideographic space.
    EXPECT_EQ(trim_unicode_space(" \t\xc2\xa0 x y\xe2\x80\x83\n"), "x y");
    EXPECT_EQ(trim_unicode_space("\xe3\x80\x80"), "");
    EXPECT_EQ(join_words("upstream\n   timed out "), "upstream timed out");
    EXPECT_EQ(join_words("a\xc2\xa0\xc2\xa0" "b\r\n\xc3\xa9"), "a b \xc3\xa9");
    EXPECT_EQ(join_words(" \n "), "");
}

}  // namespace
}  // namespace lmr

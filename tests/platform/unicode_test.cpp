#include "platform/unicode.hpp"

#include <gtest/gtest.h>

#include "platform/dynlib.hpp"

namespace lmr::platform::unicode {
namespace {

TEST(Unicode, LowerCasingIsFullAndIndependentOfLocale) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ABC def", "abc def"},                  // ASCII never loads the library
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // U+0130 expands to i + U+0307
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // Greek capitals
        {"\xE1\xBA\x9E", "\xC3\x9F"},             // capital sharp s
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) {
        auto lowered = to_lower_full(c.in);
        ASSERT_TRUE(lowered) << c.in;
        EXPECT_EQ(*lowered, c.out) << c.in;
    }
    EXPECT_FALSE(to_lower_full("\xFF"));
}

TEST(Unicode, CharacterClasses) {
    EXPECT_TRUE(is_alphabetic(U'a'));
    EXPECT_TRUE(is_alphabetic(U'\u00E9'));
    EXPECT_TRUE(is_alphabetic(U'\u4E2D'));
    EXPECT_FALSE(is_alphabetic(U'1'));
    EXPECT_FALSE(is_alphabetic(U'-'));
    EXPECT_TRUE(is_number(U'7'));
    EXPECT_TRUE(is_number(U'\u0663'));  // Arabic-Indic three (Nd)
    EXPECT_TRUE(is_number(U'\u2163'));  // Roman numeral four (Nl)
    EXPECT_TRUE(is_number(U'\u00BD'));  // one half (No)
    EXPECT_FALSE(is_number(U'x'));
}

TEST(Unicode, DisplayWidth) {
    EXPECT_EQ(display_width(U'a'), 1);
    EXPECT_EQ(display_width(U'\u4E2D'), 2);
    EXPECT_EQ(display_width(U'\uFF21'), 2);     // full-width A
    EXPECT_EQ(display_width(U'\U0001F600'), 2);  // emoji
    EXPECT_EQ(display_width(U'\u0301'), 0);     // combining acute
    EXPECT_EQ(display_width(U'\u00E9'), 1);
}

}  // namespace
}  // namespace lmr::platform::unicode

#include <gtest/gtest.h>

#include "commands/skills/skill_name.hpp"

namespace lmr::commands::skills {
namespace {

TEST(SkillNameFromTitle, LowerCasesAndHyphenatesRuns) {
    const std::pair<std::string, std::string> cases[] = {
        {"My Skill!", "my-skill"},
        {"   Hello    World   ", "hello-world"},
        {"Caf\xC3\xA9 D\xC3\xA9j\xC3\xA0", "caf-d-j"},
        {"!!!", "untitled-skill"},
        {"", "untitled-skill"},
        {"PDF_Tools 2.0", "pdf-tools-2-0"},
        // Full lower-casing: the dotted capital I gives "i" and a combining
        // dot, the Kelvin sign a plain "k"; no locale turns I into a dotless i.
        {"\xC4\xB0stanbul", "i-stanbul"},
        {"\xE2\x84\xAA" "elvin", "kelvin"},
        {"IIII", "iiii"},
        {"\xCE\xA3\xCE\xB1 Greek", "greek"},
        {"bad\xFF" "byte", "bad-byte"},
    };
    for (const auto& [title, name] : cases) EXPECT_EQ(skill_name_from_title(title), name) << title;

    EXPECT_EQ(skill_name_from_title(std::string(100, 'A')), std::string(64, 'a'));
    // Cut at 64 characters, the 64th being a hyphen, which then goes.
    std::string title, expected;
    for (int i = 0; i < 30; ++i) title += "Abc ";
    for (int i = 0; i < 16; ++i) expected += i ? "-abc" : "abc";
    EXPECT_EQ(skill_name_from_title(title), expected);
}

}  // namespace
}  // namespace lmr::commands::skills

// Deriving a valid skill name from a page title.
#pragma once

#include <string>
#include <string_view>

namespace lmr::commands::skills {

// The title lower-cased (full Unicode lower-casing), each run of characters
// other than a-z and 0-9 turned into one hyphen, cut to 64 characters,
// without hyphens at either end; "untitled-skill" when nothing is left.
std::string skill_name_from_title(std::string_view title);

}  // namespace lmr::commands::skills

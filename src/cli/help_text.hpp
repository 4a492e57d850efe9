// Building blocks of the texts that commands add after their long help:
// headings and aligned lists of environment variables.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lmr::cli {

// A heading written bold and underlined (plain when help has no colour).
std::string help_heading(std::string_view text);

struct EnvVarLine {
    std::string_view name;
    std::string_view description;
};

// The heading "Environment Variables:", then one line per variable: two
// spaces, the name left-aligned in a field `width` characters wide, the
// description. Lines joined by "\n", none after the last.
std::string env_vars_help(std::initializer_list<EnvVarLine> lines, std::size_t width = 28);

}  // namespace lmr::cli

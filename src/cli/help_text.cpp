/*
 * Builds the styled heading and the padded list of variables that commands append to their long
 * help.
 */
#include "cli/help_text.hpp"

#include "cli/style.hpp"

namespace lmr::cli {

std::string help_heading(std::string_view text) { return styled(kHeading, text); }

std::string env_vars_help(std::initializer_list<EnvVarLine> lines, std::size_t width) {
    std::string out = help_heading("Environment Variables:");
    for (const auto& line : lines) {
        out += "\n  ";
        out += line.name;
        // Keeps the unsigned subtraction from wrapping for names longer than the field.
        if (line.name.size() < width) out.append(width - line.name.size(), ' ');
        out += line.description;
    }
    return out;
}

}  // namespace lmr::cli

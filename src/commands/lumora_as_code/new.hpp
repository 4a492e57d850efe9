// `lmr lumora-as-code new` (also `create`): an as-code project from the
// template archive, with git and the npm install on request.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::lumora_as_code {

struct NewArgs {
    std::optional<std::string> directory{};
    bool force = false;
    bool git = false;
    bool no_git = false;
    bool install = false;
    bool no_install = false;

    bool operator==(const NewArgs&) const = default;
};

// The whole leaf: name, about text, alias, options and handler.
cli::Command lumora_as_code_new_command();

Result<void> create_as_code_project(CommandContext& context, const NewArgs& args);

// LUMORA_NAC_TEMPLATE_URL as given (even empty), else the built-in template.
std::string resolve_as_code_template_url(const EnvVars& env);

}  // namespace lmr::commands::lumora_as_code

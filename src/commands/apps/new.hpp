// `lmr apps new` (also `init`): an app project from an app template of the
// cookbook, at the branch LUMORA_COOKBOOK_BRANCH names (else main).
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"
#include "projects/worker_templates.hpp"

namespace lmr::commands::apps {

struct NewArgs {
    std::optional<std::string> directory{};
    bool force = false;
    bool git = false;
    bool no_git = false;
    bool install = false;
    bool no_install = false;
    bool pnpm = false;
    std::optional<std::string> template_name{};

    bool operator==(const NewArgs&) const = default;
};

// The whole leaf: name, about text, hidden alias, options and handler.
cli::Command apps_new_command();

Result<void> run_apps_new(CommandContext& context, const NewArgs& args);
// The same against the given code host.
Result<void> create_app_project(CommandContext& context, const NewArgs& args, const projects::CodeHost& host);

// "refs/heads/" and the branch (LUMORA_COOKBOOK_BRANCH's value, else "main"),
// refused when it cannot be a git branch name.
Result<std::string> resolve_cookbook_branch(const std::optional<std::string>& value);
// The cookbook's archive at `ref` and the folder of the app template.
projects::TemplateArchive resolve_app_template(const projects::CodeHost& host, const std::optional<std::string>& template_name,
                                               const std::string& ref);

}  // namespace lmr::commands::apps

// The options of `workers new` (also `init`): scaffold a worker project
// from a template.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "projects/worker_templates.hpp"

namespace lmr::commands::workers {

// Only what was typed: `git` and `no_git` both false means the user chose
// neither and the command decides (likewise for install).
struct NewArgs {
    std::optional<std::string> directory{};
    bool force = false;
    bool git = false;
    bool no_git = false;
    bool install = false;
    bool no_install = false;
    // A template ID of the catalogue or a repository URL, told apart by the command.
    std::optional<std::string> template_source{};
    bool user_is_in_workflows_alpha = false;

    bool operator==(const NewArgs&) const = default;
};

void add_workers_new_args(cli::Command& command);

// Scaffolds a worker project from the template the options name.
Result<void> run_workers_new(CommandContext& context, const NewArgs& args);
// The same against the given code host.
Result<void> create_worker_project(CommandContext& context, const NewArgs& args, const projects::CodeHost& host);
}  // namespace lmr::commands::workers

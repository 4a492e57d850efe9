// `lmr apps link`: ties the directory to an app that already exists by
// writing a new app configuration; an existing one is never overwritten.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::apps {

struct LinkArgs {
    // As typed, once the worker-ID parser accepted it.
    std::string worker_id{};
    std::optional<std::string> workspace_id{};

    bool operator==(const LinkArgs&) const = default;
};

void add_apps_link_args(cli::Command& link);
Result<void> run_apps_link(CommandContext& context, const LinkArgs& args);

}  // namespace lmr::commands::apps

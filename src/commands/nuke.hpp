// `lmr nuke`: forgets every sign-in and setting the program keeps: the
// tokens of the workspaces it recorded, then config.json, workspaces.json
// and auth.json. Everything else (cache.json, the cache directory, project
// files, tokens of workspaces it never recorded) stays.
#pragma once

#include <functional>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "config/token_store.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "platform/confirm_prompt.hpp"

namespace lmr::commands {

struct NukeArgs {
    bool yes = false;
};

void add_nuke_args(cli::Command& nuke);

// Asks with the context's confirmation unless --yes.
Result<void> run_nuke_command(CommandContext& context, const NukeArgs& args);

}  // namespace lmr::commands

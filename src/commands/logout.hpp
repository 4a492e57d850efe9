// `lmr logout`: forgets the signed-in workspaces of the current environment
// (or of all four), their stored tokens and the environment's default
// workspace. Local only: the tokens are not revoked at the service.
#pragma once

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "config/environment.hpp"
#include "config/token_store.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::commands {

struct LogoutArgs {
    bool all_environments = false;
};

void add_logout_args(cli::Command& logout);

Result<void> run_logout_command(CommandContext& context, const LogoutArgs& args);

}  // namespace lmr::commands

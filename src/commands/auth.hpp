// `lmr auth token`: prints the token that API calls would use, for scripts
// that hand it to other tools. Sends nothing.
#pragma once

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "config/credentials.hpp"
#include "config/token_store.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::commands {

struct AuthTokenArgs {
    bool json = false;
    bool plain = false;
};

// Adds `token` to `auth`, with the long-help text of both.
void build_auth_subcommands(cli::Command& auth);

Result<void> print_auth_token(CommandContext& context, const AuthTokenArgs& args);

}  // namespace lmr::commands

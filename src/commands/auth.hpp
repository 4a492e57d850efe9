// `lmr auth token`: prints the token that API calls would use, for scripts
// that hand it to other tools. Sends nothing.
#pragma once

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "config/credentials.hpp"
#include "config/token_store.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::commands {

struct AuthTokenArgs {
    bool json = false;
    bool plain = false;
};

// The one subcommand of `auth`; kept as a choice for the subcommands to come.
struct AuthCommand {
    AuthTokenArgs token;
};

// Adds `token` to `auth`, with the long-help text of both.
void build_auth_subcommands(cli::Command& auth);
AuthCommand read_auth_command(const cli::Matches& m);

Result<void> print_auth_token(output::Console& console, const config::TokenStore& tokens,
                              config::Environment environment, const config::ProjectFileOverride& project_file,
                              const AuthTokenArgs& args);

}  // namespace lmr::commands

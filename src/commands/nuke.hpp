// `lmr nuke`: forgets every sign-in and setting the program keeps: the
// tokens of the workspaces it recorded, then config.json, workspaces.json
// and auth.json. Everything else (cache.json, the cache directory, project
// files, tokens of workspaces it never recorded) stays.
#pragma once

#include <functional>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "config/token_store.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "platform/confirm_prompt.hpp"

namespace lmr::commands {

struct NukeArgs {
    bool yes = false;
};

void add_nuke_args(cli::Command& nuke);
NukeArgs read_nuke_args(const cli::Matches& m);

// Asks a yes/no question; the default asks on the terminal.
using Confirm = std::function<Step<bool>(const platform::ConfirmPrompt&)>;
Confirm terminal_confirm(output::Console& console);

Result<void> run_nuke_command(output::Console& console, const config::TokenStore& tokens, const NukeArgs& args,
                              const Confirm& confirm);

}  // namespace lmr::commands

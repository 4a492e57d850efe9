// `lmr debug`: a Markdown report of the program's local state for
// troubleshooting: the environment, config.json and its experiments, the
// stored tokens of the signed-in workspaces (their IDs only, never the
// secret), workspaces.json and the project file. Reads only, never fails:
// every problem becomes a line of the report.
#pragma once

#include "cli/command.hpp"
#include "config/credentials.hpp"
#include "config/environment.hpp"
#include "config/token_store.hpp"
#include "output/console.hpp"

namespace lmr::commands {

// `debug` takes nothing but its long help.
void add_debug_args(cli::Command& debug);

void run_debug_command(output::Console& console, const config::TokenStore& tokens,
                       const config::ProjectFileOverride& project_file, config::Environment environment);

}  // namespace lmr::commands

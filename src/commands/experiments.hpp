// `lmr experiments enable|disable NAME`: switches an opt-in command group on
// or off in config.json. The change takes effect at the next start-up.
#pragma once

#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::commands {

struct ExperimentsCommand {
    enum class Action { Enable, Disable };
    Action action = Action::Enable;
    std::string name;
};

// Adds `enable` and `disable` to the `experiments` command.
void build_experiments_subcommands(cli::Command& experiments);
ExperimentsCommand read_experiments_command(const cli::Matches& m);

Result<void> run_experiments_command(output::Console& console, const ExperimentsCommand& command);

}  // namespace lmr::commands

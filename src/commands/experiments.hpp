// `lmr experiments enable|disable NAME`: switches an opt-in command group on
// or off in config.json. The change takes effect at the next start-up.
#pragma once

#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::commands {

struct ExperimentArgs {
    std::string name;
};

// Adds `enable` and `disable` to the `experiments` command.
void build_experiments_subcommands(cli::Command& experiments);

Result<void> run_experiments_enable(CommandContext& context, const ExperimentArgs& args);
Result<void> run_experiments_disable(CommandContext& context, const ExperimentArgs& args);

}  // namespace lmr::commands

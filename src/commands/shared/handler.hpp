// How a command is mounted: its declaration says which handler runs it, and
// the handler's options record is read from the arguments bound to its
// fields (cli::Arg::bind).
//
//   void add_whoami_args(cli::Command& whoami) {
//       whoami.add_arg(cli::Arg::flag("json").help("...").bind(&WhoamiArgs::json));
//       whoami.set_runs(commands::handler(run_whoami_command));
//   }
//   Result<void> run_whoami_command(CommandContext& context, const WhoamiArgs& args);
#pragma once

#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands {

// Runs `run` with the options record read from the command's bound arguments.
template <class Options>
cli::Reader handler(Result<void> (*run)(CommandContext& context, const Options& options)) {
    return [run](const cli::Matches& m) -> cli::Action {
        return [run, options = cli::read<Options>(m)](CommandContext& context) { return run(context, options); };
    };
}

// Runs `run`, which takes no options.
cli::Reader handler(Result<void> (*run)(CommandContext& context));

}  // namespace lmr::commands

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

// Answers "`lmr <words>` is not yet available in this build." for the
// command words that were chosen, or for `words` when given.
cli::Reader not_yet_available(std::string words = {});
// The error it answers with, for `words` ("lmr tabrix rows get").
CliError not_yet_available_error(std::string_view words);

// A group whose grammar is not part of this build yet: it keeps whatever it
// is given, shows its help when given nothing, and is not yet available.
void declare_pending_group(cli::Command& group);
// The same for a single command.
cli::Command pending_command(cli::Text name);

}  // namespace lmr::commands

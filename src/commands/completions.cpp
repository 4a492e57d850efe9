/*
 * Connects the completions grammar to its generator: the arguments come from the completions
 * module, and the handler passes on the chosen shell, console output and program name.
 */
#include "commands/completions.hpp"

#include "commands/shared/handler.hpp"
#include "completions/completions_command.hpp"

namespace lmr::commands {

namespace {

Result<void> run_completions(CommandContext& context, const completions::CompletionsArgs& args) {
    return completions::run_completions_command(args.shell, context.console.out, context.program);
}

}  // namespace

void add_completions_command(cli::Command& completions) {
    completions::add_completions_args(completions);
    completions.set_runs(handler(run_completions));
}

}  // namespace lmr::commands

/*
 * Builds what the workers subcommands share: a leaf command, the output flags in their unbound
 * form, and the environment-variable text of the long help.
 */
#include "commands/workers/common.hpp"

#include "commands/shared/env_help.hpp"

namespace lmr::commands::workers {

cli::Command leaf(cli::Text name, void (*add_args)(cli::Command&), cli::Text about) {
    // The function is passed on uncalled, so building the command tree does not declare the
    // arguments.
    return cli::Command(std::move(name)).about(std::move(about)).deferred(add_args);
}

void add_output_flags(cli::Command& command, cli::Text json_help, cli::Text plain_help) {
    command.add_arg(cli::Arg::flag("json").help(std::move(json_help)).conflicts_with("plain"));
    command.add_arg(cli::Arg::flag("plain").help(std::move(plain_help)).conflicts_with("json"));
}

void set_workers_env_help(cli::Command& command) {
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

}  // namespace lmr::commands::workers

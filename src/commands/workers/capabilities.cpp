/*
 * Declares the `list` leaf and turns its parsed matches into an options record: the group reader
 * finds the chosen subcommand, and the list reader pulls the values out by name.
 */
#include "commands/workers/capabilities.hpp"

#include "commands/shared/subcommand_choice.hpp"
#include "commands/workers/common.hpp"

namespace lmr::commands::workers {

void add_workers_capabilities_list_args(cli::Command& command) {
    command.add_arg(worker_id_positional());
    add_output_flags(command);
    set_workers_env_help(command);
}

void build_workers_capabilities_subcommands(cli::Command& capabilities) {
    capabilities.add_subcommand(
        leaf("list", add_workers_capabilities_list_args, "List capabilities for a worker").alias("ls"));
}

CapabilitiesCommand read_workers_capabilities_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    // With no subcommand chosen, the variant holds its first alternative: no worker ID and both
    // flags false, the same record as a bare `list`.
    if (!sub) return {};
    if (m.subcommand_name() == "list") return read_workers_capabilities_list_args(*sub);
    unrecognized_subcommand(m);
    return {};
}

CapabilitiesListArgs read_workers_capabilities_list_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"), .json = m.flag("json"), .plain = m.flag("plain")};
}

}  // namespace lmr::commands::workers

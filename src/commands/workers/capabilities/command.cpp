/*
 * Declares the `list` leaf with its arguments bound to the fields of CapabilitiesListArgs and a
 * handler that runs on the filled record, so no separate step has to read the matches by name.
 */
#include "commands/workers/capabilities/command.hpp"

#include "commands/workers/common.hpp"
#include "commands/workers/steps.hpp"

namespace lmr::commands::workers {

void add_workers_capabilities_list_args(cli::Command& command) {
    command.add_arg(worker_id_positional(&CapabilitiesListArgs::worker_id));
    add_json_plain<CapabilitiesListArgs>(command);
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_capabilities_list));
}

void build_workers_capabilities_subcommands(cli::Command& capabilities) {
    capabilities.add_subcommand(
        leaf("list", add_workers_capabilities_list_args, "List capabilities for a worker").alias("ls"));
}

}  // namespace lmr::commands::workers

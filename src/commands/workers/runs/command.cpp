/*
 * Declares the run subcommands with each argument bound to a member of its options record, so no
 * separate reader is needed. Each add function ends by setting a handler, wrapped so that the
 * project file's environment is checked before the command runs.
 */
#include "commands/workers/runs/command.hpp"

#include "commands/shared/pagination.hpp"
#include "commands/workers/common.hpp"
#include "commands/workers/steps.hpp"

namespace lmr::commands::workers {

void add_workers_runs_list_args(cli::Command& command) {
    command.add_arg(worker_id_positional(&RunsListArgs::worker_id));
    add_pagination_args(command, &RunsListArgs::page_size, &RunsListArgs::cursor);
    add_json_plain<RunsListArgs>(command);
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_runs_list));
}

void add_workers_runs_logs_args(cli::Command& command) {
    // The worker is an option here because the positional slot belongs to the run ID; `list` takes
    // the worker as its positional.
    command.add_arg(worker_id_option(&RunsLogsArgs::worker_id));
    command.add_arg(cli::Arg::positional("run_id")
                        .help("The ID of the run")
                        .required()
                        .parse_with(ids::parse_run_id_arg)
                        .bind(&RunsLogsArgs::run_id));
    add_json_plain<RunsLogsArgs>(command);
    set_workers_env_help(command);
    // The wrapper deduces the record type from the handler's signature, so the members bound above
    // must belong to that same record.
    command.set_runs(workers_handler(run_workers_runs_logs));
}

void build_workers_runs_subcommands(cli::Command& runs) {
    // The about text replaces the one the paging options set.
    runs.add_subcommand(leaf("list", add_workers_runs_list_args, "List runs for a worker").alias("ls"));
    runs.add_subcommand(leaf("logs", add_workers_runs_logs_args, "Get logs for a worker run"));
}

}  // namespace lmr::commands::workers

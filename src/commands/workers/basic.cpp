/*
 * Declares the command-line arguments of the basic worker subcommands and ties each subcommand to
 * its run function. Every argument is bound to a field of that subcommand's option record, and
 * workers_handler wraps the run function that takes this record. The run functions themselves are
 * only named here.
 */
#include "commands/workers/basic.hpp"

#include "commands/workers/common.hpp"
#include "commands/workers/steps.hpp"

namespace lmr::commands::workers {

void add_workers_list_args(cli::Command& command) {
    add_json_plain<ListArgs>(command);
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_list));
}

void add_workers_get_args(cli::Command& command) {
    command.add_arg(worker_id_positional(&GetArgs::worker_id));
    add_json_plain<GetArgs>(command);
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_get));
}

void add_workers_create_args(cli::Command& command) {
    command.add_arg(cli::Arg::option("name").help("Name for the new worker").bind(&CreateArgs::name));
    add_json_plain<CreateArgs>(command);
    command.set_runs(workers_handler(run_workers_create));
}

void add_workers_rename_args(cli::Command& command) {
    // Required, because the record holds the name as a plain string with no way to say it was left
    // out.
    command.add_arg(cli::Arg::positional("name").help("New name for the worker").required().bind(&RenameArgs::name));
    // An option here, not a positional as in get, delete and usage: the new name already takes the
    // positional place.
    command.add_arg(worker_id_option(&RenameArgs::worker_id, "Worker ID (reads from workers.json if omitted)"));
    add_json_plain<RenameArgs>(command);
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_rename));
}

void add_workers_delete_args(cli::Command& command) {
    command.add_arg(worker_id_positional(&DeleteArgs::worker_id));
    command.add_arg(cli::Arg::flag("yes").help("Skip confirmation prompt").bind(&DeleteArgs::yes));
    add_json_plain<DeleteArgs>(command);
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_delete));
}

void add_workers_usage_args(cli::Command& command) {
    command.add_arg(worker_id_positional(&UsageArgs::worker_id));
    // The conflict is declared to the parser by the other argument's name, "worker_id", so the two
    // must stay in step.
    command.add_arg(cli::Arg::flag("all")
                        .help("Show usage for all workers in the current workspace")
                        .conflicts_with("worker_id")
                        .bind(&UsageArgs::all));
    add_json_plain<UsageArgs>(command);
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_usage));
}

}  // namespace lmr::commands::workers

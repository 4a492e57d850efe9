/*
 * Declares the arguments of the two run subcommands and turns a finished parse into a plain
 * record. The add functions shape the parser; afterwards read_workers_runs_command picks a reader
 * by subcommand name and returns its record as a RunsCommand. The two halves meet only in the
 * argument names, so a name changed in an add function must change in its reader too.
 */
#include "commands/workers/runs.hpp"

#include "ids/value_parsers.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "commands/workers/common.hpp"

namespace lmr::commands::workers {

void add_workers_runs_list_args(cli::Command& command) {
    command.add_arg(worker_id_positional());
    add_pagination_args(command);
    add_output_flags(command);
    set_workers_env_help(command);
}

void add_workers_runs_logs_args(cli::Command& command) {
    command.add_arg(worker_id_option());
    command.add_arg(cli::Arg::positional("run_id").help("The ID of the run").required().parse_with(ids::parse_run_id_arg));
    add_output_flags(command);
    set_workers_env_help(command);
}

void build_workers_runs_subcommands(cli::Command& runs) {
    // The about text replaces the one the paging options set.
    runs.add_subcommand(leaf("list", add_workers_runs_list_args, "List runs for a worker").alias("ls"));
    runs.add_subcommand(leaf("logs", add_workers_runs_logs_args, "Get logs for a worker run"));
}

// Both `{}` returns give a default RunsListArgs, since a variant starts out as its first
// alternative; swapping the alternatives would change what a missing subcommand means.
RunsCommand read_workers_runs_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    if (!sub) return {};
    std::string_view name = m.subcommand_name();
    if (name == "list") return read_workers_runs_list_args(*sub);
    if (name == "logs") return read_workers_runs_logs_args(*sub);
    unrecognized_subcommand(m);
    return {};
}

RunsListArgs read_workers_runs_list_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"),
            .pagination = read_pagination_args(m),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

RunsLogsArgs read_workers_runs_logs_args(const cli::Matches& m) {
    // The worker may be left out and stays an empty optional, while run_id was declared required
    // and is read as such.
    return {.worker_id = m.text("worker_id"),
            .run_id = m.required<std::string>("run_id"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

}  // namespace lmr::commands::workers

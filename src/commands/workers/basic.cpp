#include "commands/workers/basic.hpp"

#include "commands/workers/common.hpp"

namespace lmr::commands::workers {

void add_workers_list_args(cli::Command& command) {
    add_output_flags(command);
    set_workers_env_help(command);
}

void add_workers_get_args(cli::Command& command) {
    command.add_arg(worker_id_positional());
    add_output_flags(command);
    set_workers_env_help(command);
}

void add_workers_create_args(cli::Command& command) {
    command.add_arg(cli::Arg::option("name").help("Name for the new worker"));
    add_output_flags(command);
}

void add_workers_rename_args(cli::Command& command) {
    command.add_arg(cli::Arg::positional("name").help("New name for the worker").required());
    command.add_arg(worker_id_option("Worker ID (reads from workers.json if omitted)"));
    add_output_flags(command);
    set_workers_env_help(command);
}

void add_workers_delete_args(cli::Command& command) {
    command.add_arg(worker_id_positional());
    command.add_arg(cli::Arg::flag("yes").help("Skip confirmation prompt"));
    add_output_flags(command);
    set_workers_env_help(command);
}

void add_workers_usage_args(cli::Command& command) {
    command.add_arg(worker_id_positional());
    command.add_arg(
        cli::Arg::flag("all").help("Show usage for all workers in the current workspace").conflicts_with("worker_id"));
    add_output_flags(command);
    set_workers_env_help(command);
}

ListArgs read_workers_list_args(const cli::Matches& m) { return {.json = m.flag("json"), .plain = m.flag("plain")}; }

GetArgs read_workers_get_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"), .json = m.flag("json"), .plain = m.flag("plain")};
}

CreateArgs read_workers_create_args(const cli::Matches& m) {
    return {.name = m.text("name"), .json = m.flag("json"), .plain = m.flag("plain")};
}

RenameArgs read_workers_rename_args(const cli::Matches& m) {
    return {.name = m.required<std::string>("name"),
            .worker_id = m.text("worker_id"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

DeleteArgs read_workers_delete_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"), .yes = m.flag("yes"), .json = m.flag("json"), .plain = m.flag("plain")};
}

UsageArgs read_workers_usage_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"), .all = m.flag("all"), .json = m.flag("json"), .plain = m.flag("plain")};
}

}  // namespace lmr::commands::workers

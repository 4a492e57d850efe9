/*
 * Declares the options of two commands and turns their parsed matches into plain argument structs.
 * Each add function registers options under string names, and the read function paired with it
 * looks values up by the same strings, so a renamed option has to change in both places. The
 * "json" and "plain" values read here have no declaration of their own and rest on
 * add_output_flags.
 */
#include "commands/workers/deploy.hpp"

#include "commands/workers/common.hpp"

namespace lmr::commands::workers {

void add_workers_deploy_args(cli::Command& command) {
    command.add_arg(cli::Arg::option("name").help("Name for a new worker (required when creating, forbidden when updating)"));
    command.add_arg(cli::Arg::flag("local_build").help("Build locally and install production dependencies separately for upload"));
    command.add_arg(cli::Arg::flag("no_git").help("Disable git-based file discovery and use filesystem walking"));
    command.add_arg(cli::Arg::flag("yes").help("Skip the confirmation prompt for a deploy that may release databases"));
    add_output_flags(command);
}

void add_workers_download_args(cli::Command& command) {
    command.add_arg(worker_id_positional("Worker ID (reads workers.json if omitted)"));
    command.add_arg(cli::Arg::option("dir").help("Empty or new directory for the downloaded project").required().path());
    add_output_flags(command, "Output the local path and worker identity as JSON", "Output tab-separated values without headers");
    set_workers_env_help(command);
}

DeployArgs read_workers_deploy_args(const cli::Matches& m) {
    // The description is left empty because the deploy command declares no option for it.
    return {.name = m.text("name"),
            .local_build = m.flag("local_build"),
            .no_git = m.flag("no_git"),
            .yes = m.flag("yes"),
            .json = m.flag("json"),
            .plain = m.flag("plain"),
            .description = std::nullopt};
}

DownloadArgs read_workers_download_args(const cli::Matches& m) {
    // Unlike the worker ID, the directory was declared required, so it is read as a plain value
    // and not as an optional one.
    return {.worker_id = m.text("worker_id"),
            .dir = m.required<std::string>("dir"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

}  // namespace lmr::commands::workers

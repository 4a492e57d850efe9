/*
 * Declares the options of the two commands and ties each one to the field of the argument struct
 * that receives its value. With the bindings in place no separate reading step is needed: the
 * deploy handler gets a filled DeployArgs. A new option therefore needs both a field and a
 * binding.
 */
#include "commands/workers/deploy/command.hpp"

#include "commands/workers/common.hpp"
#include "commands/workers/deploy/flow.hpp"
#include "commands/workers/steps.hpp"

namespace lmr::commands::workers {

void add_workers_deploy_args(cli::Command& command) {
    command.add_arg(cli::Arg::option("name")
                        .help("Name for a new worker (required when creating, forbidden when updating)")
                        .bind(&DeployArgs::name));
    command.add_arg(cli::Arg::flag("local_build")
                        .help("Build locally and install production dependencies separately for upload")
                        .bind(&DeployArgs::local_build));
    command.add_arg(cli::Arg::flag("no_git")
                        .help("Disable git-based file discovery and use filesystem walking")
                        .bind(&DeployArgs::no_git));
    command.add_arg(cli::Arg::flag("yes")
                        .help("Skip the confirmation prompt for a deploy that may release databases")
                        .bind(&DeployArgs::yes));
    // The struct is named explicitly because the shared helper takes no member pointer from which
    // it could be deduced.
    add_json_plain<DeployArgs>(command);
    // Connects the command to run_workers_deploy, which receives the bound arguments together with
    // the command context.
    command.set_runs(workers_handler(run_workers_deploy));
}

void add_workers_download_args(cli::Command& command) {
    command.add_arg(worker_id_positional(&DownloadArgs::worker_id, "Worker ID (reads workers.json if omitted)"));
    command.add_arg(cli::Arg::option("dir")
                        .help("Empty or new directory for the downloaded project")
                        .required()
                        .path()
                        .bind(&DownloadArgs::dir));
    // The two texts replace the helper's default help, since a download reports a path and an
    // identity.
    add_json_plain<DownloadArgs>(command, "Output the local path and worker identity as JSON",
                                 "Output tab-separated values without headers");
    set_workers_env_help(command);
}

}  // namespace lmr::commands::workers

/*
 * Declares the arguments of a command that runs one capability and binds each to its ExecArgs
 * field, so no separate reading step is needed here. The handler mounted last receives the
 * filled-in struct.
 */
#include "commands/workers/exec/command.hpp"

#include "commands/workers/common.hpp"
#include "commands/workers/steps.hpp"

namespace lmr::commands::workers {

void add_workers_exec_args(cli::Command& command) {
    command.add_arg(cli::Arg::positional("key").help("Capability key to execute").required().bind(&ExecArgs::key));
    command.add_arg(cli::Arg::option("data")
                        .short_flag('d')
                        .help("JSON input data (reads from stdin if not provided and stdin is not a TTY)")
                        .bind(&ExecArgs::data));
    command.add_arg(cli::Arg::flag("stream").help("Stream the output").bind(&ExecArgs::stream));
    command.add_arg(
        cli::Arg::flag("local").short_flag('l').help("Execute the capability locally using tsx").bind(&ExecArgs::local));
    command.add_arg(worker_id_option(&ExecArgs::worker_id, "Worker ID (overrides workers.json)"));
    // Naming an env file and skipping it exclude each other, and the rule is stated on both
    // arguments. The handler can therefore rely on `dotenv` being empty whenever `no_dotenv` is
    // set.
    command.add_arg(cli::Arg::option("dotenv")
                        .help("Path to an env file to load (default: .env)")
                        .path()
                        .conflicts_with("no_dotenv")
                        .bind(&ExecArgs::dotenv));
    command.add_arg(
        cli::Arg::flag("no_dotenv").help("Skip loading .env file").conflicts_with("dotenv").bind(&ExecArgs::no_dotenv));
    command.set_runs(workers_handler(run_workers_exec));
}

}  // namespace lmr::commands::workers

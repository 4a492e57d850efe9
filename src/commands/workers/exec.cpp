/*
 * Declares the arguments of a command that runs one capability, and turns the parsed matches into
 * an ExecArgs. The two halves are tied together by the argument names alone, so a name changed on
 * one side must change on the other.
 */
#include "commands/workers/exec.hpp"

#include "commands/workers/common.hpp"

namespace lmr::commands::workers {

void add_workers_exec_args(cli::Command& command) {
    command.add_arg(cli::Arg::positional("key").help("Capability key to execute").required());
    command.add_arg(cli::Arg::option("data").short_flag('d').help(
        "JSON input data (reads from stdin if not provided and stdin is not a TTY)"));
    command.add_arg(cli::Arg::flag("stream").help("Stream the output"));
    command.add_arg(cli::Arg::flag("local").short_flag('l').help("Execute the capability locally using tsx"));
    command.add_arg(worker_id_option("Worker ID (overrides workers.json)"));
    // The conflict is declared from both sides, so a parsed command line has at most one of the
    // two set.
    command.add_arg(
        cli::Arg::option("dotenv").help("Path to an env file to load (default: .env)").path().conflicts_with("no_dotenv"));
    command.add_arg(cli::Arg::flag("no_dotenv").help("Skip loading .env file").conflicts_with("dotenv"));
}

// The designated initializers must keep the field order of ExecArgs.
ExecArgs read_workers_exec_args(const cli::Matches& m) {
    return {.key = m.required<std::string>("key"),
            .data = m.text("data"),
            .stream = m.flag("stream"),
            .local = m.flag("local"),
            .worker_id = m.text("worker_id"),
            .dotenv = path_value(m, "dotenv"),
            .no_dotenv = m.flag("no_dotenv")};
}

}  // namespace lmr::commands::workers

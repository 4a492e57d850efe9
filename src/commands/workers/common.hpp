// Argument rows that recur across the `workers` subcommands: the worker ID
// (as a positional or as --worker-id), the --json/--plain pair, and the
// environment-variable text that closes most long helps.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace lmr::commands::workers {

// Arrays rather than views, so that declarations keep them without a copy.
inline constexpr char kWorkerIdHelp[] = "The ID of the worker (reads from workers.json if omitted)";
inline constexpr char kWorkerIdConfiguredFileHelp[] =
    "The ID of the worker (reads from the configured workers file if omitted)";
inline constexpr char kJsonHelp[] = "Output as JSON";
inline constexpr char kPlainHelp[] = "Output as tab-separated values with no headers";

// A subcommand with its about text, declared by `add_args` when it is first
// used (an about text that `add_args` sets is dropped).
cli::Command leaf(cli::Text name, void (*add_args)(cli::Command&), cli::Text about);

// A worker ID checked by the worker-ID parser and kept exactly as typed.
cli::Arg worker_id_positional(cli::Text help = kWorkerIdHelp);
cli::Arg worker_id_option(cli::Text help = kWorkerIdHelp);

// --json and --plain, each refusing the other.
void add_output_flags(cli::Command& command, cli::Text json_help = kJsonHelp, cli::Text plain_help = kPlainHelp);

// Sets the workers environment-variable text as the long-help trailer.
void set_workers_env_help(cli::Command& command);

// A path argument's value; absent when not given.
std::optional<std::filesystem::path> path_value(const cli::Matches& matches, std::string_view id);

}  // namespace lmr::commands::workers

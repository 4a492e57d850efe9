// Argument rows that recur across the `workers` subcommands: the worker ID
// (as a positional or as --worker-id), the --json/--plain pair, and the
// environment-variable text that closes most long helps. Each is bound to
// the field of the options record it fills.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/shared/output_flags.hpp"
#include "ids/value_parsers.hpp"

namespace lmr::commands::workers {

// Arrays rather than views, so that declarations keep them without a copy.
inline constexpr char kWorkerIdHelp[] = "The ID of the worker (reads from workers.json if omitted)";
inline constexpr char kWorkerIdConfiguredFileHelp[] =
    "The ID of the worker (reads from the configured workers file if omitted)";
using commands::kJsonHelp;
using commands::kPlainHelp;

// A subcommand with its about text, declared by `add_args` when it is first
// used (an about text that `add_args` sets is dropped).
cli::Command leaf(cli::Text name, void (*add_args)(cli::Command&), cli::Text about);

// A worker ID checked by the worker-ID parser and kept exactly as typed. The
// record is named where it is a derived one (`worker_id_option<Derived>`).
template <class Record>
cli::Arg worker_id_positional(std::optional<std::string> Record::*field, cli::Text help = kWorkerIdHelp) {
    return cli::Arg::positional("worker_id").help(std::move(help)).parse_with(ids::parse_worker_id_arg).bind(field);
}
template <class Record>
cli::Arg worker_id_option(std::optional<std::string> Record::*field, cli::Text help = kWorkerIdHelp) {
    return cli::Arg::option("worker_id").help(std::move(help)).parse_with(ids::parse_worker_id_arg).bind(field);
}

// --json and --plain of a record with `json` and `plain` fields, each
// refusing the other.
template <class Record>
void add_json_plain(cli::Command& command, cli::Text json_help = kJsonHelp, cli::Text plain_help = kPlainHelp) {
    commands::add_output_flags<Record>(command, &Record::json, &Record::plain, std::move(json_help), std::move(plain_help));
}

// The unbound forms, for the groups outside `workers` that still read their
// options by name.
void add_output_flags(cli::Command& command, cli::Text json_help = kJsonHelp, cli::Text plain_help = kPlainHelp);

// Sets the workers environment-variable text as the long-help trailer.
void set_workers_env_help(cli::Command& command);

}  // namespace lmr::commands::workers

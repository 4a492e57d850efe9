// --json and --plain, the two output flags most commands take, bound to the
// fields of the command's options record.
#pragma once

#include "cli/arg.hpp"
#include "cli/command.hpp"

namespace lmr::commands {

inline constexpr char kJsonHelp[] = "Output as JSON";
inline constexpr char kPlainHelp[] = "Output as tab-separated values with no headers";

template <class Record>
cli::Arg json_flag(bool Record::*json, cli::Text help = kJsonHelp) {
    return cli::Arg::flag("json").help(std::move(help)).bind(json);
}

template <class Record>
cli::Arg plain_flag(bool Record::*plain, cli::Text help = kPlainHelp) {
    return cli::Arg::flag("plain").help(std::move(help)).bind(plain);
}

// Both, each refusing the other.
template <class Record>
void add_output_flags(cli::Command& command, bool Record::*json, bool Record::*plain, cli::Text json_help = kJsonHelp,
                      cli::Text plain_help = kPlainHelp) {
    command.add_arg(json_flag(json, std::move(json_help)).conflicts_with("plain"));
    command.add_arg(plain_flag(plain, std::move(plain_help)).conflicts_with("json"));
}

}  // namespace lmr::commands

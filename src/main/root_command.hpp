// The root of the command tree: the program's name, version and about text,
// the five global options, and the record the parsed line is read into.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "config/environment.hpp"
#include "main/top_level.hpp"

namespace lmr::main {

// The parsed command line.
struct Cli {
    // --env or LUMORA_ENV; absent when neither is given.
    std::optional<config::Environment> env;
    bool verbose = false;
    bool unsafe_verbose = false;
    std::optional<std::string> workers_config_file;
    std::optional<std::string> apps_config_file;
    // The top-level command chosen, its line of the table.
    const TopLevelCommand* top_level = nullptr;
    // The command words chosen: "lmr workers sync status".
    std::string words;
    // The chosen command's handler with its options read.
    cli::Action action;
};

// The complete tree rooted at `lmr`, built afresh on every call.
cli::Command build_root_command();

// The five global options alone, as the lenient pre-parse uses them.
void add_global_options(cli::Command& root);

// Reads the matches of a tree from build_root_command; fails only when the
// declarations and the readers disagree (an internal fault).
std::expected<Cli, std::string> read_root_command(const cli::Matches& matches);

// Makes the top-level command `name` visible in help.
void unhide_subcommand(cli::Command& root, std::string_view name);

}  // namespace lmr::main

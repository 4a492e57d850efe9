// The table of top-level commands: one line per command or group, in the
// order help lists them. Each line gives the header the root shows without
// building the command, the experiment that opens it, and the builder in the
// command's own folder that declares the rest (its arguments, subcommands
// and handlers) the first time a run needs it.
#pragma once

#include <span>
#include <string_view>

#include "cli/command.hpp"

namespace lmr::main {

struct TopLevelCommand {
    enum class Project { Workers, App };

    std::string_view name;
    std::string_view about;
    bool hidden = false;
    // The experiment that opens the command; empty: always open.
    std::string_view experiment;
    cli::Command::Builder build = nullptr;
    // Which project file the command reads: workers.json, or app.json.
    Project project = Project::Workers;
    // Whether the update notice may follow a successful run.
    bool update_notice = true;
};

std::span<const TopLevelCommand> top_level_commands();

// The line of `name`; null for a name the table does not hold.
const TopLevelCommand* find_top_level_command(std::string_view name);

// Adds the top-level commands to the root, each deferred to its builder.
void build_top_level_commands(cli::Command& root);

}  // namespace lmr::main

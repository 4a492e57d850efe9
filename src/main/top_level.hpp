// The twenty top-level commands: their declarations, the record a parsed
// command is read into, and the handler each one runs. This is the one place
// where command groups are mounted; a group that lands later adds its
// builder, reader and handler here.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/api/grammar.hpp"
#include "commands/auth.hpp"
#include "commands/experiments.hpp"
#include "commands/login.hpp"
#include "commands/logout.hpp"
#include "commands/nuke.hpp"
#include "commands/shared/env_command.hpp"
#include "commands/tools/tools.hpp"
#include "commands/update/update.hpp"
#include "commands/whoami.hpp"
#include "commands/workers/workers_command.hpp"
#include "completions/completions_command.hpp"
#include "config/environment.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::main {

// A declared command whose grammar or handler is not part of this build yet.
struct NotYetAvailable {
    // The command words that were chosen: "lmr workers".
    std::string command;
};

struct DebugArgs {};
struct DoctorArgs {};

struct AppsCommand {
    std::variant<NotYetAvailable, commands::EnvCommand> choice;
};

// A parsed `workers` command; its handlers come with the workers commands.
struct WorkersCommand {
    commands::workers::WorkersCommand command;
    // The command words that were chosen: "lmr workers sync status".
    std::string words;
};

using CliCommand = std::variant<NotYetAvailable, commands::api_command::Args, commands::AuthCommand, commands::tools::ToolsCommand,
                                commands::LoginCommand, commands::LogoutArgs, commands::WhoamiArgs, completions::CompletionsArgs, DebugArgs,
                                DoctorArgs, commands::ExperimentsCommand, commands::NukeArgs, commands::update::UpdateArgs,
                                AppsCommand, WorkersCommand>;

// What every handler is given besides its own options.
struct RunContext {
    output::Console& console;
    config::Environment environment = config::Environment::Prod;
    // The project file (for apps, the app configuration); absent means the
    // default lookup of workers.json.
    std::optional<std::filesystem::path> project_file;
    bool verbose = false;
    bool unsafe_verbose = false;
    // The first process argument, for the completion scripts.
    std::string program;
};

// Adds the twenty commands to the root, in their fixed order.
void build_top_level_commands(cli::Command& root);

// Reads the chosen top-level command `name` from its matches.
std::expected<CliCommand, std::string> read_cli_command(std::string_view name, const cli::Matches& matches);

// Runs the handler of the chosen command.
Result<void> run_cli_command(const CliCommand& command, const RunContext& context);

}  // namespace lmr::main

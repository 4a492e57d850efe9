/*
 * Keeps the top-level commands in one constant table and serves it three ways: as a span, through
 * a lookup by name, and as subcommands added to the root. Building the tree takes only the name,
 * the about text and the hidden flag from a row and passes the row's builder on deferred, so no
 * command declares its arguments here. The experiment, project file and update notice columns play
 * no part in that step; callers read them from the row they get back.
 */
#include "main/top_level.hpp"

#include "commands/api/grammar.hpp"
#include "commands/apps/apps.hpp"
#include "commands/auth.hpp"
#include "commands/datasources/datasources.hpp"
#include "commands/debug.hpp"
#include "commands/doctor/doctor.hpp"
#include "commands/experiments.hpp"
#include "commands/files/grammar.hpp"
#include "commands/pages/grammar.hpp"
#include "commands/login.hpp"
#include "commands/lumora_as_code/grammar.hpp"
#include "commands/logout.hpp"
#include "commands/nuke.hpp"
#include "commands/shared/handler.hpp"
#include "commands/skills/grammar.hpp"
#include "commands/tabrix/tabrix_command.hpp"
#include "commands/tools/tools.hpp"
#include "commands/update/update.hpp"
#include "commands/whoami.hpp"
#include "commands/workers/workers_command.hpp"
#include "commands/completions.hpp"

namespace lmr::main {

namespace {

using Project = TopLevelCommand::Project;
// Gives the bare flag in the rows a readable name. Hiding and gating are separate columns:
// "tools", "skills", "apps" and "tabrix" are hidden and name an experiment, while "completions",
// "debug", "experiments" and "nuke" are hidden with no experiment.
constexpr bool kHidden = true;

// name, about, hidden, experiment, builder[, project file, update notice]
constexpr TopLevelCommand kCommands[] = {
    {"api", "Call the public Lumora API (beta)", false, {}, commands::api_command::build_api_command},
    {"auth", "Inspect authentication credentials", false, {}, commands::build_auth_subcommands},
    {"datasources", "Manage data sources", false, {}, commands::datasources::build_datasources_subcommands},
    {"files", "Manage file uploads (beta)", false, {}, commands::files::build_files_subcommands},
    {"pages", "Manage pages", false, {}, commands::pages::build_pages_subcommands},
    {"lumora-as-code", "Manage Lumora-as-Code projects (alpha). Not publicly available", false, {}, commands::lumora_as_code::build_lumora_as_code_subcommands},
    {"tools", "Vantro tools", kHidden, "agent-tools", commands::tools::build_tools_subcommands},
    {"login", "Log in to Lumora", false, {}, commands::add_login_args},
    {"logout", "Log out of Lumora", false, {}, commands::add_logout_args},
    {"whoami", "Show the authenticated Lumora user", false, {}, commands::add_whoami_args},
    {"completions", "Generate shell completions", kHidden, {}, commands::add_completions_command},
    {"debug", "Print debug information", kHidden, {}, commands::add_debug_args},
    {"doctor", "Check the health of your Lumora CLI setup", false, {}, commands::doctor::add_doctor_args},
    {"experiments", "Manage experimental features", kHidden, {}, commands::build_experiments_subcommands},
    {"nuke", "Remove all Lumora CLI data (keychain tokens, config, workspace cache)", kHidden, {}, commands::add_nuke_args},
    {"update", "Update lmr to the latest version", false, {}, commands::update::add_update_args, Project::Workers, false},
    {"skills", "Manage skills (alpha)", kHidden, "skills", commands::skills::build_skills_subcommands},
    {"apps", "Manage apps (experimental)", kHidden, "apps", commands::apps::build_apps_subcommands, Project::App},
    {"workers", "Manage workers (Beta)", false, {}, commands::workers::build_workers_subcommands},
    {"tabrix", "Manage Lumora Tabrix (alpha)", kHidden, "tabrix", commands::tabrix::build_tabrix_commands},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const TopLevelCommand> top_level_commands() { return kCommands; }

// Compares the full name and its letter case, so "Login" or "log" finds nothing. The pointer leads
// into the static table and must not be freed.
const TopLevelCommand* find_top_level_command(std::string_view name) {
    for (const auto& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

void build_top_level_commands(cli::Command& root) {
    for (const auto& line : kCommands) {
        // The texts are string literals, so they outlive any command that borrows them.
        cli::Command command = cli::Command(cli::Text::borrowed(line.name)).about(cli::Text::borrowed(line.about));
        if (line.hidden) command = std::move(command).hidden();
        // Only hands the builder over; it is not called here.
        root.add_subcommand(std::move(command).deferred(line.build));
    }
}

}  // namespace lmr::main

/*
 * Declares the arguments of `apps link` and passes the parsed values to link_app_config, which
 * does the linking. The IDs go through their parsers while the command line is read, so
 * run_apps_link does not check them again and decides only which path to use.
 */
#include "commands/apps/link.hpp"

#include "cli/help_text.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"
#include "commands/workspace_picker.hpp"
#include "completions/completers.hpp"
#include "ids/value_parsers.hpp"

namespace lmr::commands::apps {

namespace {

const std::string& link_env_vars_help() {
    // Static because the help text borrows this string; a local one would be gone before the help
    // is printed.
    static const std::string text = cli::env_vars_help({
        {"LUMORA_APPS_CONFIG_FILE", "Path to app.json config file (same as --apps-config-file)"},
        env_help::kEnvTarget,
        {"LUMORA_HOME", "Override the CLI state root for config and cached workspaces"},
        {"LUMORA_WORKSPACE_ID", "Workspace ID to link (overridden by --workspace-id)"},
        {"XDG_CONFIG_HOME", "XDG base directory for config and cached workspaces (fallback)"},
    });
    return text;
}

}  // namespace

void add_apps_link_args(cli::Command& link) {
    link.add_arg(cli::Arg::positional("worker_id")
                     .help("Worker ID for the existing app")
                     .required()
                     .parse_with(ids::parse_worker_id_arg)
                     .bind(&LinkArgs::worker_id));
    link.add_arg(cli::Arg::option("workspace_id")
                     .help("Workspace ID (select from signed-in workspaces if omitted)")
                     .parse_with(ids::parse_workspace_id_arg)
                     .completer(completions::complete_signed_in_workspace_ids)
                     .bind(&LinkArgs::workspace_id));
    link.set_after_long_help(cli::Text::borrowed(link_env_vars_help()));
    // Uses the plain handler, unlike deploy and env: linking makes a new app configuration, so no
    // environment check of an existing one comes first.
    link.set_runs(handler(run_apps_link));
}

Result<void> run_apps_link(CommandContext& context, const LinkArgs& args) {
    // An unset path and an empty one both fall back to app.json, relative to the current
    // directory.
    std::filesystem::path path = context.project_file && !context.project_file->empty() ? *context.project_file : "app.json";
    return link_app_config(context.console, context.environment, path, args.worker_id, args.workspace_id);
}

}  // namespace lmr::commands::apps

/*
 * Sets up the `tabrix` node as a pending group and gives it a long help text. The text is put
 * together from headed sections, ending with the table of environment variables, and is built each
 * time the node is declared.
 */
#include "commands/tabrix/tabrix.hpp"

#include "cli/help_text.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"

namespace lmr::commands::tabrix {

namespace {

// Each section but the last ends in two line feeds, which leave a blank line before the next
// heading. The scope, access and output wording also stands in tabrix_command.cpp, so a change of
// wording belongs in both places.
std::string tabrix_after_long_help() {
    std::string out = cli::help_heading("Scope:");
    out += "\n  A narrow control surface over Lumora Tabrix for scripts and agents:"
           "\n  workspace status, name-addressed table declarations, schema and view"
           "\n  inspection, column and view-property management, table indexes, and row"
           "\n  reads. There is no SQL and no single-row write; `rows import` is the only"
           "\n  command that writes row data."
           "\n\n";
    out += cli::help_heading("Alpha Access:");
    out += "\n  The command is unrecognized until the local experiment is enabled:"
           "\n"
           "\n    lmr experiments enable tabrix"
           "\n"
           "\n  Agent environments may instead set LUMORA_CLI_EXPERIMENTS=tabrix, which"
           "\n  overrides the user config. Local enablement never grants server access;"
           "\n  the workspace also needs the tabrix feature gate."
           "\n\n";
    out += cli::help_heading("Output:");
    out += "\n  Structured commands print human tables on a terminal, tab-separated"
           "\n  records with --plain, and stable pretty-printed JSON with --json. Piped"
           "\n  output defaults to --plain. Data goes to stdout; confirmations,"
           "\n  continuation hints, and errors go to stderr."
           "\n\n";
    // Shared entries come from env_help; the two written out here carry descriptions specific to
    // Tabrix.
    out += cli::env_vars_help({
        env_help::kApiToken,
        {"LUMORA_BASE_URL", "Base URL for Tabrix requests (default varies by --env)"},
        {"LUMORA_CLI_EXPERIMENTS", "Experiments to enable; set to tabrix to enable this alpha (overrides user config)"},
        env_help::kEnvTarget,
        env_help::kKeyring,
        env_help::kWorkersConfigFile,
        env_help::kWorkspaceId,
    });
    return out;
}

}  // namespace

void build_tabrix_command(cli::Command& tabrix) {
    // The group is declared first and the long help is then set on the same node.
    declare_pending_group(tabrix);
    tabrix.set_after_long_help(tabrix_after_long_help());
}

}  // namespace lmr::commands::tabrix

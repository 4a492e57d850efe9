/*
 * Declares the `tabrix` command tree and its help. tabrix_command makes a hidden node whose
 * content is deferred to build_tabrix_commands; that function declares `status` in full and the
 * four other groups as headers, each with a deferred builder of its own. Thus a command line pays
 * only for the branch it takes. Help texts are function-local statics that the nodes borrow, so
 * they have to outlive the tree.
 */
#include "commands/tabrix/tabrix_command.hpp"

#include "cli/help_text.hpp"
#include "commands/shared/handler.hpp"
#include "commands/tabrix/runner.hpp"

namespace lmr::commands::tabrix {

namespace {

using cli::Arg;
using cli::Command;

// Built on the first call and kept until the program ends. Returning a reference is what allows
// the command node to borrow the text without a copy.
const std::string& status_after_help() {
    static const std::string text = cli::help_heading("Statuses:") +
                                    "\n  not_provisioned  Tabrix storage has not been created for this workspace"
                                    "\n  provisioning     Storage is being created"
                                    "\n  ready            Storage is available"
                                    "\n  failed           Provisioning failed"
                                    "\n"
                                    "\n  --check exits non-zero unless the status is ready. The status is still"
                                    "\n  written to stdout, so a script can read it and branch on the exit code."
                                    "\n\n" +
                                    tabrix_environment_block();
    return text;
}

// The name "check" has to match the flag declared in build_tabrix_commands, and read_output_args
// relies on the arguments that add_tabrix_output_args puts there.
StatusArgs read_status(const cli::Matches& m) { return {.check = m.flag("check"), .output = read_output_args(m)}; }

}  // namespace

const std::string& tabrix_after_long_help() {
    // A static for the same reason as the status help: its text is borrowed, so a local string
    // would leave the node pointing at freed memory.
    static const std::string text = cli::help_heading("Scope:") +
                                    "\n  A narrow control surface over Lumora Tabrix for scripts and agents:"
                                    "\n  workspace status, name-addressed table declarations, schema and view"
                                    "\n  inspection, column and view-property management, table indexes, and row"
                                    "\n  reads. There is no SQL and no single-row write; `rows import` is the only"
                                    "\n  command that writes row data."
                                    "\n\n" +
                                    cli::help_heading("Alpha Access:") +
                                    "\n  The command is unrecognized until the local experiment is enabled:"
                                    "\n"
                                    "\n    lmr experiments enable tabrix"
                                    "\n"
                                    "\n  Agent environments may instead set LUMORA_CLI_EXPERIMENTS=tabrix, which"
                                    "\n  overrides the user config. Local enablement never grants server access;"
                                    "\n  the workspace also needs the tabrix feature gate."
                                    "\n\n" +
                                    cli::help_heading("Output:") +
                                    "\n  Structured commands print human tables on a terminal, tab-separated"
                                    "\n  records with --plain, and stable pretty-printed JSON with --json. Piped"
                                    "\n  output defaults to --plain. Data goes to stdout; confirmations,"
                                    "\n  continuation hints, and errors go to stderr."
                                    "\n\n" +
                                    tabrix_environment_block();
    return text;
}

void build_tabrix_commands(Command& tabrix) {
    // A bare `tabrix` names no action, so one of the subcommands below has to follow.
    tabrix.set_subcommand_required();
    tabrix.set_after_long_help(cli::Text::borrowed(tabrix_after_long_help()));

    Command status("status");
    status.add_arg(Arg::flag("check").help("Exit non-zero unless the Tabrix status is ready"));
    add_tabrix_output_args(status);
    // Pairs the reader with the runner: read_status turns the parsed matches into StatusArgs,
    // which run_status_command takes.
    status.set_runs(runs_with(read_status, run_status_command));
    status.set_about("Show Tabrix workspace storage status");
    status.set_after_long_help(cli::Text::borrowed(status_after_help()));
    tabrix.add_subcommand(std::move(status));

    // For this and the next three groups only the name, the description and the need for a
    // subcommand are set now; the builder passed to deferred adds the rest when the group is used.
    tabrix.add_subcommand(
        Command("tables").about("Inspect Tabrix tables and schemas").requires_subcommand().deferred(build_tabrix_tables_subcommands));
    tabrix.add_subcommand(Command("columns").about("Manage TABRIX columns").requires_subcommand().deferred(build_tabrix_column_commands));
    tabrix.add_subcommand(Command("rows").about("Query Tabrix rows").requires_subcommand().deferred(build_tabrix_rows_subcommands));
    tabrix.add_subcommand(
        Command("views").about("Inspect Tabrix views").requires_subcommand().deferred(build_tabrix_views_subcommands));
}

// The subcommand requirement is stated here too, because the deferred builder that also sets it
// has not run while the node is only a header.
Command tabrix_command() {
    return Command("tabrix").about("Manage Lumora Tabrix (alpha)").hidden().requires_subcommand().deferred(build_tabrix_commands);
}

}  // namespace lmr::commands::tabrix

/*
 * Each subcommand is declared here with its options bound to the fields of an argument record, and
 * tied to the handler that receives the filled record. The group adds its subcommands with
 * functions that declare their arguments later, except for `new`, which arrives ready made. Limits
 * that concern single values or pairs of options are stated in the declarations, so handlers can
 * rely on them; checks that need the environment or the file system are left to the handlers. One
 * help text serves both the group and `apply`.
 */
#include "commands/lumora_as_code/grammar.hpp"
#include "commands/lumora_as_code/new.hpp"

#include <expected>

#include "cli/help_text.hpp"
#include "commands/lumora_as_code/apply.hpp"
#include "commands/lumora_as_code/state_commands.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"

namespace lmr::commands::lumora_as_code {

namespace {

using cli::Arg;

// Shared by the listing and the show command, so the two describe the flag alike.
constexpr char kPlainHelp[] = "Output as tab-separated values";

// A path is taken as given, but an empty one names nothing.
std::expected<std::string, std::string> parse_path_value(std::string_view raw) {
    // Without this an empty argument, such as an unset shell variable in quotes, would become an
    // empty path.
    if (raw.empty()) return std::unexpected(std::string("value cannot be empty"));
    return std::string(raw);
}

// Used for both `list` and `state list`, so an option added here appears in both and must have a
// field in their shared record.
void add_state_list_args(cli::Command& list) {
    list.add_arg(Arg::flag("all_workspaces")
                     .help("List states for every workspace in the current environment")
                     .bind(&StateListArgs::all_workspaces));
    // Each of the two flags names the other as a conflict, so a handler does not have to choose
    // between two output formats.
    list.add_arg(Arg::flag("json").conflicts_with("plain").bind(&StateListArgs::json));
    list.add_arg(Arg::flag("plain").help(kPlainHelp).conflicts_with("json").bind(&StateListArgs::plain));
    list.set_runs(handler(list_as_code_states));
}

void add_apply_args(cli::Command& apply) {
    // The value is kept as typed; whether it is a project or an intents file is decided by the
    // handler, which looks at the disk.
    apply.add_arg(Arg::positional("script")
                      .value_name("SCRIPT")
                      .required()
                      .help("Project directory (runs its npm run build and applies dist/intents.json) or .json intents file")
                      .parse_with(parse_path_value)
                      .path()
                      .bind(&ApplyArgs::script));
    // This field holds a name even when the user gave none. The handler therefore decides by
    // whether a state path is set, and does not look at the name when it is.
    apply.add_arg(Arg::option("name")
                      .value_name("NAME")
                      .help("Name of the saved state for this script (scoped to environment + workspace)")
                      .default_value("default")
                      .bind(&ApplyArgs::name));
    // The path is optional in the record, and its presence also tells the save that the place was
    // given by the user. An empty path is refused by the parser, so a set value names something.
    apply.add_arg(Arg::option("state")
                      .value_name("PATH")
                      .help("Explicit state file to read and update (bypasses the named state store)")
                      .conflicts_with("name")
                      .parse_with(parse_path_value)
                      .path()
                      .bind(&ApplyArgs::state));
    // The option is passed on as an optional when the API client is made, so leaving it out
    // remains distinct from giving a version.
    apply.add_arg(Arg::option("lumora_version")
                      .value_name("VERSION")
                      .help("Override the Lumora-Version header")
                      .env("LUMORA_API_VERSION")
                      .bind(&ApplyArgs::lumora_version));
    apply.add_arg(Arg::flag("json").help("Print the run result as JSON to stdout").bind(&ApplyArgs::json));
    // The command borrows this text instead of copying it, so the text must outlive the command.
    // It does, being a static that lasts for the whole run.
    apply.set_after_long_help(cli::Text::borrowed(lumora_as_code_after_help()));
    apply.set_runs(handler(run_apply_command));
}

void add_state_show_args(cli::Command& show) {
    show.add_arg(Arg::positional("name").value_name("NAME").required().help("Name of the saved state").bind(&StateShowArgs::name));
    show.add_arg(Arg::flag("json").help("Output the full state file as JSON").conflicts_with("plain").bind(&StateShowArgs::json));
    show.add_arg(Arg::flag("plain").help(kPlainHelp).conflicts_with("json").bind(&StateShowArgs::plain));
    show.set_runs(handler(show_as_code_state));
}

// Removal has no output format flags; the one flag tells the handler not to ask first.
void add_state_rm_args(cli::Command& rm) {
    rm.add_arg(Arg::positional("name").value_name("NAME").required().help("Name of the saved state").bind(&StateRmArgs::name));
    rm.add_arg(Arg::flag("yes").help("Skip confirmation prompt").bind(&StateRmArgs::yes));
    rm.set_runs(handler(remove_as_code_state));
}

// The functions are passed, not called, so the arguments of a subcommand are declared when the
// parser asks for them.
void build_state_subcommands(cli::Command& state) {
    state.add_subcommand(cli::Command("list").alias("ls").deferred(add_state_list_args));
    state.add_subcommand(cli::Command("show").about("Show a saved state").deferred(add_state_show_args));
    state.add_subcommand(cli::Command("rm").about("Remove a saved state").deferred(add_state_rm_args));
    // `state` has no handler of its own, so it cannot run without one of these.
    state.set_subcommand_required();
}

}  // namespace

const std::string& lumora_as_code_after_help() {
    // Put together on the first call and kept, so later calls return the same text and references
    // to it stay valid.
    static const std::string text =
        cli::help_heading("Examples:") +
        "\n  lmr lumora-as-code new my-project"
        "\n  lmr lumora-as-code apply ./my-project"
        "\n  lmr lumora-as-code apply intents.json --state ./state.json"
        "\n  lmr lumora-as-code list"
        "\n  lmr lumora-as-code state show deploy1"
        "\n\n" +
        cli::help_heading("Notes:") +
        "\n  - Alpha: not publicly available. The API may reject requests in some environments."
        "\n  - Projects are npm packages: apply runs their `npm run build` and submits the dist/intents.json it produces "
        "(requires Node.js)."
        "\n  - State files map script resourceIds to created records so re-runs update the same records."
        "\n  - Named state lives under <config-dir>/lumora-as-code/<env>/<workspace-id>/<name>.json."
        "\n\n" +
        cli::env_vars_help({
            {"LUMORA_API_BASE_URL", "Base URL for public API requests (default varies by --env)"},
            {"LUMORA_API_DOCS_BASE_URL", "Base URL for OpenAPI lookups used to resolve the latest version"},
            {"LUMORA_API_TOKEN", "Override the token used for authentication"},
            env_help::kApiVersion,
            {"LUMORA_ENV", "Environment to target for other CLI commands (same as --env)"},
            {"LUMORA_HOME", "Override the CLI state root for cache and config"},
            env_help::kWorkspaceId,
            {"XDG_CACHE_HOME", "XDG base directory for cached OpenAPI specs (fallback)"},
            {"XDG_CONFIG_HOME", "XDG base directory for config/auth state (fallback)"},
        });
    return text;
}

void build_lumora_as_code_subcommands(cli::Command& group) {
    // This command comes with its arguments already added, unlike the deferred ones below.
    group.add_subcommand(lumora_as_code_new_command());
    group.add_subcommand(cli::Command("apply")
                             .about("Build a Lumora-as-Code project and apply it to your workspace (alpha)")
                             .deferred(add_apply_args));
    // The same declaration as `state list`, offered one level higher; only the description
    // differs.
    group.add_subcommand(
        cli::Command("list").alias("ls").about("List saved states for the current workspace (alpha)").deferred(add_state_list_args));
    group.add_subcommand(
        cli::Command("state").about("Inspect and manage saved Lumora-as-Code state (alpha)").deferred(build_state_subcommands));
    // The group has no handler either, so a bare call needs a subcommand to do anything.
    group.set_subcommand_required();
    group.set_after_long_help(cli::Text::borrowed(lumora_as_code_after_help()));
}

}  // namespace lmr::commands::lumora_as_code

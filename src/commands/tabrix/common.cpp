/*
 * Builds the help texts and arguments that the commands share, and reads parsed arguments back
 * into plain records. Declaring and reading are tied together only by the argument names, so a
 * name changed in an add function must change in its read function too. View commands get the
 * environment block attached along with their arguments, whereas the table arguments leave the
 * long help to the command.
 */
#include "commands/tabrix/common.hpp"

#include "cli/help_text.hpp"
#include "commands/shared/env_help.hpp"
#include "completions/completers.hpp"

namespace lmr::commands::tabrix {

namespace {

constexpr std::string_view kExperiments = "Experiments to enable; set to tabrix to enable this alpha (overrides user config)";

}  // namespace

std::string environment_block(std::string_view word, bool with_target_resolution) {
    // `word` appears in this line alone; "Tabrix" gives "Base URL for Tabrix requests (default
    // varies by --env)".
    const std::string base_url = "Base URL for " + std::string(word) + " requests (default varies by --env)";
    // The target-resolution variables sit among the shared entries rather than at the end, so
    // there are two full lists; a change to a shared entry has to be made in both.
    if (!with_target_resolution) {
        return cli::env_vars_help({
            env_help::kApiToken,
            {"LUMORA_BASE_URL", base_url},
            {"LUMORA_CLI_EXPERIMENTS", kExperiments},
            env_help::kEnvTarget,
            env_help::kKeyring,
            env_help::kWorkersConfigFile,
            env_help::kWorkspaceId,
        });
    }
    return cli::env_vars_help({
        {"LUMORA_API_BASE_URL", "Base URL for resolving Lumora database and data source targets (default varies by --env)"},
        env_help::kApiToken,
        {"LUMORA_API_VERSION", "Lumora-Version header for target resolution (same as --lumora-version)"},
        {"LUMORA_BASE_URL", base_url},
        {"LUMORA_CLI_EXPERIMENTS", kExperiments},
        env_help::kEnvTarget,
        env_help::kKeyring,
        env_help::kWorkersConfigFile,
        env_help::kWorkspaceId,
    });
}

const std::string& tabrix_environment_block() {
    // A function-local static is initialized once, even with several threads, and lives until the
    // program exits, which is what lets declarations borrow the text.
    static const std::string text = environment_block("Tabrix");
    return text;
}

// Built afresh on each call and returned by value, so a caller that lends the text to a
// declaration has to keep it alive itself.
std::string deletion_after_help(std::string_view word) {
    std::string out = cli::help_heading("Confirmation:");
    out += "\n  Deletion is destructive. Without --yes it prompts with both IDs and"
           "\n  defaults to no; --json and --plain do not bypass the prompt. Piped, CI,"
           "\n  and agent callers have no terminal, so the command fails there unless"
           "\n  --yes is passed."
           "\n\n";
    out += cli::help_heading("Retries:");
    out += "\n  If the response is lost the outcome is unknown. Re-read the resource"
           "\n  before retrying."
           "\n\n";
    out += environment_block(word);
    return out;
}

void add_tabrix_output_args(cli::Command& command) {
    // Each flag names the other as its conflict, so OutputArgs should never arrive with both
    // fields set.
    command.add_arg(cli::Arg::flag("json").help("Output as JSON").conflicts_with("plain"));
    command.add_arg(cli::Arg::flag("plain").help("Output as tab-separated values with no headers").conflicts_with("json"));
}

OutputArgs read_output_args(const cli::Matches& m) { return {.json = m.flag("json"), .plain = m.flag("plain")}; }

ViewArgs read_view_args(const cli::Matches& m) {
    // Relies on add_view_args having declared this positional as required.
    return {.view_id = m.required<std::string>("view_id"), .output = read_output_args(m)};
}

TableArgs read_table_args(const cli::Matches& m) {
    return {.table_id = m.required<std::string>("table_id"), .output = read_output_args(m)};
}

void add_table_args(cli::Command& command) {
    command.add_arg(cli::Arg::positional("table_id").help("Table ID").required().completer(completions::complete_tabrix_table_ids));
    add_tabrix_output_args(command);
}

void add_view_args(cli::Command& command) {
    command.add_arg(cli::Arg::positional("view_id").help("View ID").required());
    add_tabrix_output_args(command);
    // Borrowing is fine here because the referenced string is the static one; a temporary would
    // leave the command with a dangling view.
    command.set_after_long_help(cli::Text::borrowed(tabrix_environment_block()));
}

}  // namespace lmr::commands::tabrix

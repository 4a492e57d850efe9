/*
 * Declares the root command with its global options and turns a finished parse into a Cli record.
 * Each global option is bound to a Cli member, so cli::read can fill the record from the matches
 * without naming the options again. The top-level commands come from their own table, and each
 * command that runs something carries a reader that makes its action. read_root_command joins the
 * two: it reads the options, follows the chosen subcommands downwards and keeps the action of the
 * deepest one with a reader.
 */
#include "main/root_command.hpp"
#include "commands/shared/env_help.hpp"

#include "base/version.hpp"
#include "cli/help_text.hpp"
#include "cli/matches.hpp"

namespace lmr::main {

namespace {

std::string root_after_long_help() {
    return cli::env_vars_help({
        {"FORCE_HYPERLINK", "Set to 1 to emit terminal hyperlinks, or 0 to disable them"},
        {"NO_COLOR", "Disable color and automatic terminal hyperlinks"},
        {"NO_HYPERLINK", "Set to 1 to disable terminal hyperlinks unless forced"},
        {"LUMORA_API_BASE_URL", "Base URL for separate API-host requests (default varies by --env)"},
        commands::env_help::kApiToken,
        {"LUMORA_BASE_URL", "Base URL for login and workers requests (default varies by --env)"},
        commands::env_help::kEnvTarget,
        commands::env_help::kKeyring,
        commands::env_help::kWorkersConfigFile,
        commands::env_help::kWorkspaceId,
    });
}

// The values of --env: each environment by its name, its alias accepted too.
std::vector<cli::PossibleValue> environment_values() {
    std::vector<cli::PossibleValue> values;
    for (config::Environment environment : config::kEnvironments) {
        config::CliValue value = config::to_cli_value(environment);
        // Names and aliases are borrowed, not copied, so they must refer to storage that outlives
        // the command tree and not to the local value, which ends with each pass.
        cli::PossibleValue possible(cli::Text::borrowed(value.name));
        if (value.alias) possible.aliases.push_back(cli::Text::borrowed(*value.alias));
        values.push_back(std::move(possible));
    }
    return values;
}

// The std::any holds a config::Environment, the same type that Cli::env wraps. Change the two
// together, as the compiler cannot check the contents of an any.
std::expected<std::any, std::string> parse_environment(std::string_view text) {
    auto environment = config::parse_cli_value(text);
    if (!environment) return std::unexpected("not an environment");
    return *environment;
}

}  // namespace

void add_global_options(cli::Command& root) {
    root.add_arg(cli::Arg::option("env")
                     .help("Environment to use")
                     .env("LUMORA_ENV")
                     .global()
                     .hidden()
                     .possible_values(environment_values())
                     .value_parser(parse_environment)
                     .bind(&Cli::env));
    root.add_arg(cli::Arg::flag("verbose")
                     .short_flag('v')
                     .help("Show full error details including source chains")
                     .global()
                     .bind(&Cli::verbose));
    // The name given to requires_arg must match the flag declared above; renaming that flag means
    // changing it here too.
    root.add_arg(cli::Arg::flag("unsafe_verbose")
                     .help("Show un-redacted auth headers in verbose output")
                     .global()
                     .hidden()
                     .requires_arg("verbose")
                     .bind(&Cli::unsafe_verbose));
    root.add_arg(cli::Arg::option("workers_config_file")
                     .help("Path to workers.json config file (overrides default CWD lookup)")
                     .env("LUMORA_WORKERS_CONFIG_FILE")
                     .global()
                     .path()
                     .bind(&Cli::workers_config_file));
    root.add_arg(cli::Arg::option("apps_config_file")
                     .help("Path to app.json config file (overrides default CWD lookup)")
                     .env("LUMORA_APPS_CONFIG_FILE")
                     .global()
                     .hidden()
                     .path()
                     .bind(&Cli::apps_config_file));
}

cli::Command build_root_command() {
    cli::Command root("lmr");
    add_global_options(root);
    build_top_level_commands(root);
    return std::move(root)
        .requires_subcommand()
        .version(cli::Text::borrowed(kVersion))
        .about("Lumora CLI (Beta)")
        .after_long_help(root_after_long_help());
}

std::expected<Cli, std::string> read_root_command(const cli::Matches& m) {
    Cli cli = cli::read<Cli>(m);
    if (!m.subcommand()) return std::unexpected("a subcommand is required but one was not provided");
    cli.top_level = find_top_level_command(m.subcommand_name());
    // The deepest chosen command that runs something runs.
    const cli::Matches* runs = nullptr;
    cli.words = "lmr";
    for (const cli::Matches* at = m.subcommand(); at; at = at->subcommand()) {
        cli.words += " " + std::string(at->command().name());
        // A deeper command with a reader replaces its parent, while one without leaves the parent
        // chosen. The words grow at each level either way, so for `lmr workers sync status` they
        // hold all four words, whichever level runs.
        if (at->command().reader()) runs = at;
    }
    // Must come before the reader is called, since runs is null when no chosen command has one.
    // The check also means a returned Cli has a non-null top_level, which dispatch_command
    // dereferences without a test.
    if (!cli.top_level || !runs) {
        return std::unexpected("the subcommand '" + std::string(m.subcommand_name()) + "' wasn't recognized");
    }
    cli.action = runs->command().reader()(*runs);
    // Asked only after the options and the action have been read, so a fault recorded on these
    // matches by then discards the whole record.
    if (m.fault()) return std::unexpected(*m.fault());
    return cli;
}

// A name that is not in the tree is ignored and changes nothing.
void unhide_subcommand(cli::Command& root, std::string_view name) {
    if (cli::Command* sub = root.subcommand_named(name)) sub->set_hidden(false);
}

}  // namespace lmr::main

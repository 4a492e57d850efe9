#include "main/root_command.hpp"

#include "base/version.hpp"
#include "cli/help_text.hpp"

namespace lmr::main {

namespace {

std::string root_after_long_help() {
    return cli::env_vars_help({
        {"FORCE_HYPERLINK", "Set to 1 to emit terminal hyperlinks, or 0 to disable them"},
        {"NO_COLOR", "Disable color and automatic terminal hyperlinks"},
        {"NO_HYPERLINK", "Set to 1 to disable terminal hyperlinks unless forced"},
        {"LUMORA_API_BASE_URL", "Base URL for separate API-host requests (default varies by --env)"},
        {"LUMORA_API_TOKEN", "API token for authentication (overrides keychain)"},
        {"LUMORA_BASE_URL", "Base URL for login and workers requests (default varies by --env)"},
        {"LUMORA_ENV", "Environment to target: local, dev, stg, prod (same as --env)"},
        {"LUMORA_KEYRING", "Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain"},
        {"LUMORA_WORKERS_CONFIG_FILE", "Path to workers.json config file (same as --workers-config-file)"},
        {"LUMORA_WORKSPACE_ID", "Workspace ID to operate on (overrides config default)"},
    });
}

// The values of --env: each environment by its name, its alias accepted too.
std::vector<cli::PossibleValue> environment_values() {
    std::vector<cli::PossibleValue> values;
    for (config::Environment environment : config::kEnvironments) {
        config::CliValue value = config::to_cli_value(environment);
        cli::PossibleValue possible(cli::Text::borrowed(value.name));
        if (value.alias) possible.aliases.push_back(cli::Text::borrowed(*value.alias));
        values.push_back(std::move(possible));
    }
    return values;
}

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
                     .value_parser(parse_environment));
    root.add_arg(cli::Arg::flag("verbose").short_flag('v').help("Show full error details including source chains").global());
    root.add_arg(cli::Arg::flag("unsafe_verbose")
                     .help("Show un-redacted auth headers in verbose output")
                     .global()
                     .hidden()
                     .requires_arg("verbose"));
    root.add_arg(cli::Arg::option("workers_config_file")
                     .help("Path to workers.json config file (overrides default CWD lookup)")
                     .env("LUMORA_WORKERS_CONFIG_FILE")
                     .global()
                     .path());
    root.add_arg(cli::Arg::option("apps_config_file")
                     .help("Path to app.json config file (overrides default CWD lookup)")
                     .env("LUMORA_APPS_CONFIG_FILE")
                     .global()
                     .hidden()
                     .path());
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
    Cli cli;
    cli.env = m.get<config::Environment>("env");
    cli.verbose = m.flag("verbose");
    cli.unsafe_verbose = m.flag("unsafe_verbose");
    cli.workers_config_file = m.text("workers_config_file");
    cli.apps_config_file = m.text("apps_config_file");
    if (!m.subcommand()) return std::unexpected("a subcommand is required but one was not provided");
    auto command = read_cli_command(m.subcommand_name(), *m.subcommand());
    if (m.fault()) return std::unexpected(*m.fault());
    if (!command) return std::unexpected(command.error());
    cli.command = std::move(*command);
    return cli;
}

void unhide_subcommand(cli::Command& root, std::string_view name) {
    if (cli::Command* sub = root.subcommand_named(name)) sub->set_hidden(false);
}

}  // namespace lmr::main

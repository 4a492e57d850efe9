#include "commands/auth.hpp"

#include <nlohmann/json.hpp>

#include "cli/help_text.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"

namespace lmr::commands {

namespace {

std::string auth_after_long_help() {
    return cli::env_vars_help({
        {"LUMORA_API_BASE_URL", "Base URL for non-login API requests (default varies by --env)"},
        {"LUMORA_API_TOKEN", "API token for authentication (overrides keychain)"},
        {"LUMORA_ENV", "Environment to target: local, dev, stg, prod (same as --env)"},
        {"LUMORA_KEYRING", "Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain"},
        {"LUMORA_WORKERS_CONFIG_FILE", "Path to workers.json config file (same as --workers-config-file)"},
        {"LUMORA_WORKSPACE_ID", "Workspace ID to operate on (overrides config default)"},
    });
}

}  // namespace

void build_auth_subcommands(cli::Command& auth) {
    auth.add_subcommand(cli::Command("token")
                            .about("Print the current authentication token")
                            .arg(cli::Arg::flag("json").help("Output as JSON"))
                            .arg(cli::Arg::flag("plain").help("Output as plain text for piping"))
                            .after_long_help(auth_after_long_help()));
    auth.set_after_long_help(auth_after_long_help());
}

AuthCommand read_auth_command(const cli::Matches& m) {
    const cli::Matches* token = m.subcommand();
    if (!token) {
        m.record_fault("a subcommand is required but one was not provided");
        return {};
    }
    return {{.json = token->flag("json"), .plain = token->flag("plain")}};
}

Result<void> print_auth_token(output::Console& console, const config::TokenStore& tokens, config::Environment environment,
                              const config::ProjectFileOverride& project_file, const AuthTokenArgs& args) {
    auto token = config::resolve_api_token(tokens, environment, project_file);
    if (!token) return std::unexpected(token.error());
    switch (output::output_mode_from_flags(args.json, args.plain, console)) {
        case output::OutputMode::Json:
            return output::print_json_value(console, nlohmann::json{{"token", *token}}, "Failed to serialize auth token");
        case output::OutputMode::Plain:
            return wrap_output_write_error(console.out.write(*token + "\n"));
        case output::OutputMode::Human:
            return wrap_output_write_error(console.out.write("TOKEN  " + *token + "\n"));
    }
    return {};
}

}  // namespace lmr::commands

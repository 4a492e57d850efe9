#include "commands/auth.hpp"

#include <nlohmann/json.hpp>

#include "commands/shared/env_help.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"

namespace lmr::commands {

void build_auth_subcommands(cli::Command& auth) {
    auth.add_subcommand(cli::Command("token")
                            .about("Print the current authentication token")
                            .arg(cli::Arg::flag("json").help("Output as JSON"))
                            .arg(cli::Arg::flag("plain").help("Output as plain text for piping"))
                            .after_long_help(cli::Text::borrowed(token_env_vars_help())));
    auth.set_after_long_help(cli::Text::borrowed(token_env_vars_help()));
}

AuthCommand read_auth_command(const cli::Matches& m) {
    const cli::Matches* token = chosen_subcommand(m);
    if (!token) return {};
    return {{.json = token->flag("json"), .plain = token->flag("plain")}};
}

Result<void> print_auth_token(output::Console& console, const config::TokenStore& tokens,
                              config::Environment environment, const config::ProjectFileOverride& project_file,
                              const AuthTokenArgs& args) {
    auto token = config::resolve_api_token(tokens, environment, project_file);
    if (!token) return std::unexpected(token.error());
    switch (output::output_mode_from_flags(args.json, args.plain, console)) {
        case output::OutputMode::Json:
            return output::print_json_value(console, nlohmann::json{{"token", *token}},
                                            "Failed to serialize auth token");
        case output::OutputMode::Plain:
            return wrap_output_write_error(console.out.write(*token + "\n"));
        case output::OutputMode::Human:
            return wrap_output_write_error(console.out.write("TOKEN  " + *token + "\n"));
    }
    return {};
}

}  // namespace lmr::commands

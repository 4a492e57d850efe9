/*
 * Registers the `token` subcommand and prints the token that the command context resolves. The
 * grammar side fills an AuthTokenArgs from the two output flags, and the handler wrapper passes it
 * to the printer, which picks JSON, plain or labelled output.
 */
#include "commands/auth.hpp"

#include <nlohmann/json.hpp>

#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"
#include "commands/shared/output_flags.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"

namespace lmr::commands {

void build_auth_subcommands(cli::Command& auth) {
    auth.set_subcommand_required();
    auth.add_subcommand(cli::Command("token")
                            .about("Print the current authentication token")
                            .arg(json_flag(&AuthTokenArgs::json, "Output as JSON"))
                            .arg(plain_flag(&AuthTokenArgs::plain, "Output as plain text for piping"))
                            .after_long_help(cli::Text::borrowed(token_env_vars_help()))
                            .runs(handler(print_auth_token)));
    // The same environment help is set on the group too, so help on `auth` itself shows it without
    // naming the subcommand.
    auth.set_after_long_help(cli::Text::borrowed(token_env_vars_help()));
}

Result<void> print_auth_token(CommandContext& context, const AuthTokenArgs& args) {
    output::Console& console = context.console;
    auto token = context.api_token();
    // A failed lookup returns before anything is written, so standard output stays empty for a
    // script reading it.
    if (!token) return std::unexpected(token.error());
    switch (output::output_mode_from_flags(args.json, args.plain, console)) {
        case output::OutputMode::Json:
            return output::print_json_value(console, nlohmann::json{{"token", *token}},
                                            "Failed to serialize auth token");
        case output::OutputMode::Plain:
            // Plain mode writes the bare token and a newline; the `TOKEN  ` label belongs to the
            // human form alone, since a script would otherwise have to strip it.
            return wrap_output_write_error(console.out.write(*token + "\n"));
        case output::OutputMode::Human:
            return wrap_output_write_error(console.out.write("TOKEN  " + *token + "\n"));
    }
    return {};
}

}  // namespace lmr::commands

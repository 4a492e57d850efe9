/*
 * Declares the `oauth` subcommands and reads parsed matches back into the OauthCommand variant.
 * The start and token subcommands share one helper for adding arguments and one for reading them,
 * so the two helpers have to change together. The subcommand's name picks the variant's
 * alternative.
 */
#include "commands/workers/oauth.hpp"

#include "commands/shared/subcommand_choice.hpp"
#include "commands/workers/common.hpp"

namespace lmr::commands::workers {

namespace {

// `plain_help` is the only thing that differs between the two callers, because plain output of the
// token command is just the token.
void add_oauth_key_args(cli::Command& command, cli::Text plain_help) {
    command.add_arg(worker_id_option());
    command.add_arg(cli::Arg::positional("key").help("The OAuth capability key").required());
    add_output_flags(command, kJsonHelp, std::move(plain_help));
    set_workers_env_help(command);
}

// Looks arguments up by name, so "key" must match the positional added in add_oauth_key_args.
// Reading it with required() relies on that argument being declared required there.
OauthKeyArgs read_oauth_key_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"),
            .key = m.required<std::string>("key"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

}  // namespace

void add_workers_oauth_show_redirect_url_args(cli::Command& command) { set_workers_env_help(command); }

void add_workers_oauth_start_args(cli::Command& command) { add_oauth_key_args(command, kPlainHelp); }

void add_workers_oauth_token_args(cli::Command& command) {
    add_oauth_key_args(command, "Output as plain text (just the token, for piping)");
}

void build_workers_oauth_subcommands(cli::Command& oauth) {
    // The names given here are compared as text in read_workers_oauth_command, so renaming one
    // means changing both places.
    oauth.add_subcommand(leaf("show-redirect-url", add_workers_oauth_show_redirect_url_args,
                              "Print the OAuth redirect URL to configure with your provider"));
    oauth.add_subcommand(leaf("start", add_workers_oauth_start_args, "Start an OAuth flow for a capability"));
    oauth.add_subcommand(
        leaf("token", add_workers_oauth_token_args, "Get an OAuth access token for a capability (for debugging)"));
}

OauthCommand read_workers_oauth_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    if (!sub) return {};
    std::string_view name = m.subcommand_name();
    if (name == "show-redirect-url") return OauthShowRedirectUrlArgs{};
    // The name comes from the parent matches `m`, but the arguments are read from `*sub`, where
    // the subcommand's own values are held.
    if (name == "start") return read_workers_oauth_start_args(*sub);
    if (name == "token") return read_workers_oauth_token_args(*sub);
    unrecognized_subcommand(m);
    return {};
}

// The braces fill the OauthKeyArgs base of the returned type, which has no members of its own.
OauthStartArgs read_workers_oauth_start_args(const cli::Matches& m) { return {read_oauth_key_args(m)}; }

OauthTokenArgs read_workers_oauth_token_args(const cli::Matches& m) { return {read_oauth_key_args(m)}; }

}  // namespace lmr::commands::workers

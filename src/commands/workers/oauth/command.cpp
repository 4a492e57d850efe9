/*
 * Declares the `oauth` subcommands and ties each one to the function that runs it. Arguments are
 * bound directly to OauthKeyArgs fields, so no separate reading step is needed, and each add
 * function ends by setting its runner. The start and token subcommands share their arguments and
 * differ in runner and plain-output help.
 */
#include "commands/workers/oauth/command.hpp"

#include "commands/workers/common.hpp"
#include "commands/workers/steps.hpp"

namespace lmr::commands::workers {

namespace {

void add_oauth_key_args(cli::Command& command, cli::Text plain_help) {
    command.add_arg(worker_id_option(&OauthKeyArgs::worker_id));
    command.add_arg(cli::Arg::positional("key").help("The OAuth capability key").required().bind(&OauthKeyArgs::key));
    add_json_plain<OauthKeyArgs>(command, kJsonHelp, std::move(plain_help));
    set_workers_env_help(command);
}

}  // namespace

void add_workers_oauth_show_redirect_url_args(cli::Command& command) {
    set_workers_env_help(command);
    // This runner takes only the context, so no argument is bound to a field here.
    command.set_runs(workers_handler(run_workers_oauth_show_redirect_url));
}

void add_workers_oauth_start_args(cli::Command& command) {
    add_oauth_key_args(command, kPlainHelp);
    command.set_runs(workers_handler(run_workers_oauth_start));
}

void add_workers_oauth_token_args(cli::Command& command) {
    add_oauth_key_args(command, "Output as plain text (just the token, for piping)");
    command.set_runs(workers_handler(run_workers_oauth_token));
}

void build_workers_oauth_subcommands(cli::Command& oauth) {
    // Each leaf receives its add function, which also sets the runner; a new subcommand needs
    // both, or it would parse with nothing to run.
    oauth.add_subcommand(leaf("show-redirect-url", add_workers_oauth_show_redirect_url_args,
                              "Print the OAuth redirect URL to configure with your provider"));
    oauth.add_subcommand(leaf("start", add_workers_oauth_start_args, "Start an OAuth flow for a capability"));
    oauth.add_subcommand(
        leaf("token", add_workers_oauth_token_args, "Get an OAuth access token for a capability (for debugging)"));
}

}  // namespace lmr::commands::workers

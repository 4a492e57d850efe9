/*
 * Declares the `webhooks` branch of the command line: `list`, and a `verification` group holding
 * `enable` and `disable`. Builders mount the leaves, and each leaf names a function that adds its
 * arguments and its handler. `list` gets both here, while the two verification leaves share one
 * argument set and differ only in the handler added after it. Arguments are bound to fields of an
 * options record, which the handler then receives.
 */
#include "commands/workers/webhooks/command.hpp"

#include "commands/shared/env_help.hpp"
#include "commands/workers/common.hpp"
#include "commands/workers/steps.hpp"
#include "completions/completers.hpp"

namespace lmr::commands::workers {

void add_workers_webhooks_list_args(cli::Command& command) {
    command.add_arg(cli::Arg::positional("worker_id").help(kWorkerIdHelp).bind(&WebhooksListArgs::worker_id));
    add_json_plain<WebhooksListArgs>(command);
    // Webhook URLs come from the public API, so its base URL is the one listed.
    command.set_after_long_help(cli::Text::borrowed(token_env_vars_help()));
    command.set_runs(workers_handler(run_workers_webhooks_list));
}

// Sets no handler: the enable and disable variants call this first and then set their own, so an
// argument added here reaches both commands.
void add_webhooks_verification_args(cli::Command& command) {
    command.add_arg(
        cli::Arg::positional("key")
            .help("The webhook capability key")
            .required()
            .completer(completions::complete_webhook_keys)
            .bind(&WebhookVerificationArgs::key));
    // The key takes the positional place here, so the worker is named by an option, unlike in
    // `list`, where the worker ID is the positional.
    command.add_arg(worker_id_option(&WebhookVerificationArgs::worker_id));
    add_json_plain<WebhookVerificationArgs>(command);
    set_workers_env_help(command);
}

void build_webhooks_verification_subcommands(cli::Command& verification) {
    verification.add_subcommand(
        leaf("enable", add_webhooks_verification_enable_args, "Run synchronous verification for incoming requests"));
    verification.add_subcommand(leaf("disable", add_webhooks_verification_disable_args,
                                     "Skip synchronous verification and deliver POST requests asynchronously"));
}

void build_workers_webhooks_subcommands(cli::Command& webhooks) {
    webhooks.add_subcommand(leaf("list", add_workers_webhooks_list_args, "List webhook URLs for a worker").alias("ls"));
    cli::Command verification = cli::Command("verification")
                                    .about("Enable or disable synchronous verification for a webhook")
                                    .requires_subcommand();
    build_webhooks_verification_subcommands(verification);
    webhooks.add_subcommand(std::move(verification));
}

}  // namespace lmr::commands::workers

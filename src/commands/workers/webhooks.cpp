/*
 * Declares the webhooks command tree and turns its parsed matches into typed records. The build
 * and add functions declare list and a nested verification group; the read functions walk the same
 * tree level by level and pick a record by subcommand name. A name declared on one side has to be
 * spelled the same on the other.
 */
#include "commands/workers/webhooks.hpp"

#include "commands/shared/env_help.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "commands/workers/common.hpp"

namespace lmr::commands::workers {

// The matches of list go to the reader of the capabilities list, so the arguments declared here
// must carry the names it asks for.
void add_workers_webhooks_list_args(cli::Command& command) {
    command.add_arg(cli::Arg::positional("worker_id").help(kWorkerIdHelp));
    add_output_flags(command);
    // Webhook URLs come from the public API, so its base URL is the one listed.
    command.set_after_long_help(cli::Text::borrowed(token_env_vars_help()));
}

void add_webhooks_verification_args(cli::Command& command) {
    command.add_arg(cli::Arg::positional("key").help("The webhook capability key").required());
    command.add_arg(worker_id_option());
    add_output_flags(command);
    set_workers_env_help(command);
}

// Both leaves declare the same arguments, so one reader serves them and only the action differs.
void build_webhooks_verification_subcommands(cli::Command& verification) {
    verification.add_subcommand(
        leaf("enable", add_webhooks_verification_args, "Run synchronous verification for incoming requests"));
    verification.add_subcommand(leaf("disable", add_webhooks_verification_args,
                                     "Skip synchronous verification and deliver POST requests asynchronously"));
}

void build_workers_webhooks_subcommands(cli::Command& webhooks) {
    webhooks.add_subcommand(leaf("list", add_workers_webhooks_list_args, "List webhook URLs for a worker").alias("ls"));
    cli::Command verification = cli::Command("verification")
                                    .about("Enable or disable synchronous verification for a webhook")
                                    .requires_subcommand();
    // The group is filled before it is moved into its parent; after the move verification must not
    // be used.
    build_webhooks_verification_subcommands(verification);
    webhooks.add_subcommand(std::move(verification));
}

WebhooksCommand read_workers_webhooks_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    // Without a chosen subcommand the result is the variant's first alternative, a default
    // CapabilitiesListArgs.
    if (!sub) return {};
    std::string_view name = m.subcommand_name();
    if (name == "list") return read_workers_capabilities_list_args(*sub);
    if (name == "verification") return read_webhooks_verification_command(*sub);
    unrecognized_subcommand(m);
    return {};
}

VerificationCommand read_webhooks_verification_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    // The default record here holds the action Enable and an empty key.
    if (!sub) return {};
    std::string_view name = m.subcommand_name();
    if (name == "enable") return {VerificationCommand::Action::Enable, read_webhooks_verification_args(*sub)};
    if (name == "disable") return {VerificationCommand::Action::Disable, read_webhooks_verification_args(*sub)};
    unrecognized_subcommand(m);
    return {};
}

WebhookVerificationArgs read_webhooks_verification_args(const cli::Matches& m) {
    // Reading the key as required relies on add_webhooks_verification_args declaring it so.
    return {.key = m.required<std::string>("key"),
            .worker_id = m.text("worker_id"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

}  // namespace lmr::commands::workers

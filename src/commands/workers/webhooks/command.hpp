// `workers webhooks`: list a worker's webhook URLs, and turn synchronous
// verification of a webhook capability on or off.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"

namespace lmr::commands::workers {

// `list`: its worker ID is any text here and is checked when the command
// resolves it.
struct WebhooksListArgs {
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const WebhooksListArgs&) const = default;
};

// `verification enable` and `verification disable`.
struct WebhookVerificationArgs {
    // The webhook capability key; any text.
    std::string key{};
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const WebhookVerificationArgs&) const = default;
};

// Adds `list` (alias `ls`) and the `verification` group.
void build_workers_webhooks_subcommands(cli::Command& webhooks);
void add_workers_webhooks_list_args(cli::Command& command);
void build_webhooks_verification_subcommands(cli::Command& verification);
void add_webhooks_verification_args(cli::Command& command);
// The same with the handler that asks for the subcommand's state.
void add_webhooks_verification_enable_args(cli::Command& command);
void add_webhooks_verification_disable_args(cli::Command& command);

Result<void> run_workers_webhooks_list(CommandContext& context, const WebhooksListArgs& args);
// `enabled`: the state the subcommand asks for.
Result<void> run_workers_webhook_verification(CommandContext& context, const WebhookVerificationArgs& args, bool enabled);

}  // namespace lmr::commands::workers

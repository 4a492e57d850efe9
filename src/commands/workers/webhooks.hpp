// `workers webhooks`: list a worker's webhook URLs, and turn synchronous
// verification of a webhook capability on or off.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/workers/capabilities.hpp"

namespace lmr::commands::workers {

struct WebhookVerificationArgs {
    // The webhook capability key; any text.
    std::string key{};
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const WebhookVerificationArgs&) const = default;
};

struct VerificationCommand {
    enum class Action { Enable, Disable };
    Action action = Action::Enable;
    WebhookVerificationArgs args{};

    bool operator==(const VerificationCommand&) const = default;
};

// `list` takes the capabilities list record; its worker ID is any text here
// and is checked when the command resolves it.
using WebhooksCommand = std::variant<CapabilitiesListArgs, VerificationCommand>;

// Adds `list` (alias `ls`) and the `verification` group.
void build_workers_webhooks_subcommands(cli::Command& webhooks);
void add_workers_webhooks_list_args(cli::Command& command);
void build_webhooks_verification_subcommands(cli::Command& verification);
void add_webhooks_verification_args(cli::Command& command);

WebhooksCommand read_workers_webhooks_command(const cli::Matches& matches);
VerificationCommand read_webhooks_verification_command(const cli::Matches& matches);
WebhookVerificationArgs read_webhooks_verification_args(const cli::Matches& matches);

}  // namespace lmr::commands::workers

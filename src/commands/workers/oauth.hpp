// `workers oauth`: the redirect URL to register, starting a flow, and the
// current token of an OAuth capability.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace lmr::commands::workers {

// Takes no arguments at all, not even a worker ID.
struct OauthShowRedirectUrlArgs {
    bool operator==(const OauthShowRedirectUrlArgs&) const = default;
};

// The shape shared by start and token; each keeps its own type.
struct OauthKeyArgs {
    std::optional<std::string> worker_id{};
    // The OAuth capability key; any text.
    std::string key{};
    bool json = false;
    bool plain = false;

    bool operator==(const OauthKeyArgs&) const = default;
};
struct OauthStartArgs : OauthKeyArgs {};
struct OauthTokenArgs : OauthKeyArgs {};

using OauthCommand = std::variant<OauthShowRedirectUrlArgs, OauthStartArgs, OauthTokenArgs>;

// Adds show-redirect-url, start and token.
void build_workers_oauth_subcommands(cli::Command& oauth);
void add_workers_oauth_show_redirect_url_args(cli::Command& command);
void add_workers_oauth_start_args(cli::Command& command);
void add_workers_oauth_token_args(cli::Command& command);

OauthCommand read_workers_oauth_command(const cli::Matches& matches);
OauthStartArgs read_workers_oauth_start_args(const cli::Matches& matches);
OauthTokenArgs read_workers_oauth_token_args(const cli::Matches& matches);

}  // namespace lmr::commands::workers

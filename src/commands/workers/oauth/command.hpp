// `workers oauth`: the redirect URL to register, starting a flow, and the
// current token of an OAuth capability.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

// The options of `start` and `token`; `show-redirect-url` takes none, not
// even a worker ID.
struct OauthKeyArgs {
    std::optional<std::string> worker_id{};
    // The OAuth capability key; any text.
    std::string key{};
    bool json = false;
    bool plain = false;

    bool operator==(const OauthKeyArgs&) const = default;
};

// Adds show-redirect-url, start and token.
void build_workers_oauth_subcommands(cli::Command& oauth);
void add_workers_oauth_show_redirect_url_args(cli::Command& command);
void add_workers_oauth_start_args(cli::Command& command);
void add_workers_oauth_token_args(cli::Command& command);

Result<void> run_workers_oauth_start(CommandContext& context, const OauthKeyArgs& args);
Result<void> run_workers_oauth_token(CommandContext& context, const OauthKeyArgs& args);
Result<void> run_workers_oauth_show_redirect_url(CommandContext& context);

// The service's own callback: the base URL without trailing "/", then
// "/workers/oauth/callback".
std::string oauth_callback_path(std::string_view base_url);

}  // namespace lmr::commands::workers

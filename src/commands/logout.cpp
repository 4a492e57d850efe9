/*
 * Logs out of the current environment or of all of them, removing stored tokens, workspace records
 * and the default workspace. run_logout_command picks the environments and logout_environment
 * clears each in turn, reporting whether there was anything to remove. The first error ends the
 * command, and environments already cleared stay logged out.
 */
#include "commands/logout.hpp"

#include <span>

#include "cli/help_text.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"
#include "config/global_config.hpp"
#include "config/workspaces.hpp"
#include "error/report.hpp"

namespace lmr::commands {

namespace {

// Logs out of one environment; true when it had signed-in workspaces.
Result<bool> logout_environment(const config::TokenStore& tokens, config::Environment environment) {
    // The tokens go first: while the workspace records remain, a failed
    // deletion can be retried by the next logout or nuke, which find the
    // tokens only through those records.
    auto signed_in = config::cached_workspaces_for_env(tokens.env(), environment);
    if (!signed_in) return std::unexpected(signed_in.error());
    // The first failed deletion returns with every workspace record still in place.
    for (const auto& entry : *signed_in) {
        if (auto deleted = tokens.delete_stored_token(entry.id); !deleted) return std::unexpected(deleted.error());
    }
    auto removed = config::remove_cached_workspaces(tokens.env(), environment);
    if (!removed) return std::unexpected(removed.error());
    if (auto cleared = config::clear_default_workspace(tokens.env(), environment); !cleared) {
        return std::unexpected(cleared.error());
    }
    // Judged by the records actually removed, so a second logout gives false and is still a
    // success.
    return !removed->empty();
}

}  // namespace

void add_logout_args(cli::Command& logout) {
    logout.set_after_long_help(cli::env_vars_help({env_help::kEnvTarget}, 23));
    logout.add_arg(cli::Arg::flag("all_environments").help("Log out of all environments").hidden().bind(&LogoutArgs::all_environments));
    logout.set_runs(handler(run_logout_command));
}

Result<void> run_logout_command(CommandContext& context, const LogoutArgs& args) {
    output::Console& console = context.console;
    const config::TokenStore& tokens = context.tokens();
    const config::Environment environment = context.environment;
    // The single-environment span points at the local above, which therefore has to live as long
    // as the loop.
    std::span<const config::Environment> environments =
        args.all_environments ? std::span<const config::Environment>(config::kEnvironments)
                              : std::span<const config::Environment>(&environment, 1);
    bool any_removed = false;
    for (config::Environment each : environments) {
        auto removed = logout_environment(tokens, each);
        if (!removed) return std::unexpected(removed.error());
        // One environment with something removed is enough for "Logged out"; "Already logged out"
        // means that none had any records.
        any_removed = any_removed || *removed;
    }
    print_success(console, any_removed ? "Logged out" : "Already logged out");
    return {};
}

}  // namespace lmr::commands

#include "commands/logout.hpp"

#include <span>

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
    for (const auto& entry : *signed_in) {
        if (auto deleted = tokens.delete_stored_token(entry.id); !deleted) return std::unexpected(deleted.error());
    }
    auto removed = config::remove_cached_workspaces(tokens.env(), environment);
    if (!removed) return std::unexpected(removed.error());
    if (auto cleared = config::clear_default_workspace(tokens.env(), environment); !cleared) {
        return std::unexpected(cleared.error());
    }
    return !removed->empty();
}

}  // namespace

Result<void> run_logout_command(output::Console& console, const config::TokenStore& tokens,
                                config::Environment environment, const LogoutArgs& args) {
    std::span<const config::Environment> environments =
        args.all_environments ? std::span<const config::Environment>(config::kEnvironments)
                              : std::span<const config::Environment>(&environment, 1);
    bool any_removed = false;
    for (config::Environment each : environments) {
        auto removed = logout_environment(tokens, each);
        if (!removed) return std::unexpected(removed.error());
        any_removed = any_removed || *removed;
    }
    print_success(console, any_removed ? "Logged out" : "Already logged out");
    return {};
}

}  // namespace lmr::commands

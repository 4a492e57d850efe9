// pending-login.json: a login started in one invocation and finished in a
// later one. Its session ID can be redeemed for a token once the user has
// confirmed in the browser, so the file is private to the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/env.hpp"
#include "error/cli_error.hpp"

namespace lmr::config {

struct PendingLogin {
    std::string session_id;
    // Whole seconds since the Unix epoch at which the file was saved.
    std::uint64_t issued_at = 0;

    // Expired once more than 600 seconds have passed since `issued_at`
    // (a time in the future counts as none passed).
    bool is_expired() const;
    bool is_expired_at(std::uint64_t now) const;
};

// The current time in whole seconds since the Unix epoch (0 before it).
std::uint64_t unix_seconds_now();

// Replaces any pending login with one issued now (or at `now`).
Result<void> save_pending_login(const EnvVars& env, const std::string& session_id);
Result<void> save_pending_login_at(const EnvVars& env, const std::string& session_id, std::uint64_t now);

// Nothing when there is no file.
Result<std::optional<PendingLogin>> load_pending_login(const EnvVars& env);

// Succeeds when there is no file.
Result<void> delete_pending_login(const EnvVars& env);

}  // namespace lmr::config

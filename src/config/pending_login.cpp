/*
 * Keeps one unfinished login in the cache directory so that a later invocation can pick it up.
 * Saving stamps the session ID with the time; loading hands the record back whatever its age, so
 * the caller has to ask is_expired. The directory is resolved anew on each call, so saving,
 * loading and deleting meet at the same file only under the same environment settings.
 */
#include "config/pending_login.hpp"

#include <cerrno>
#include <chrono>
#include <unistd.h>

#include "config/config_file.hpp"
#include "config/dirs.hpp"
#include "platform/atomic_file.hpp"

template <>
struct lmr::records::RecordDecl<lmr::config::PendingLogin> {
    using T = lmr::config::PendingLogin;
    static constexpr std::string_view name = "PendingLogin";
    static constexpr auto fields = std::tuple{
        field::required("sessionId", &T::session_id),
        field::required("issuedAt", &T::issued_at),
    };
};

namespace lmr::config {

namespace {

constexpr std::uint64_t kLifetimeSeconds = 600;
constexpr std::string_view kFile = "pending-login.json";

}  // namespace

std::uint64_t unix_seconds_now() {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 gives a negative count, which the cast alone would turn into an
    // enormous time.
    return seconds.count() > 0 ? static_cast<std::uint64_t>(seconds.count()) : 0;
}

bool PendingLogin::is_expired() const { return is_expired_at(unix_seconds_now()); }

bool PendingLogin::is_expired_at(std::uint64_t now) const {
    // Comparing first keeps the unsigned subtraction from wrapping when the clock has been set
    // back. With issued_at 1000, a login is still good at 1600 (600 elapsed) and expired at 1601.
    std::uint64_t elapsed = now > issued_at ? now - issued_at : 0;
    return elapsed > kLifetimeSeconds;
}

Result<void> save_pending_login(const EnvVars& env, const std::string& session_id) {
    return save_pending_login_at(env, session_id, unix_seconds_now());
}

Result<void> save_pending_login_at(const EnvVars& env, const std::string& session_id, std::uint64_t now) {
    auto dir = resolve_cache_dir(env);
    if (!dir) return std::unexpected(dir.error());
    // resolve_cache_dir only names the directory, so it has to be created before the file can be
    // written.
    if (auto made = platform::make_private_dirs(*dir); !made) {
        return fail(CliError::io("Failed to create cache directory", std::move(made.error())));
    }
    // Whoever holds the session ID can redeem it once the user confirms, so
    // only the user may read the file.
    return save_config_file(*dir / kFile, kFile, PendingLogin{session_id, now}, "pending login", 0600);
}

Result<std::optional<PendingLogin>> load_pending_login(const EnvVars& env) {
    auto dir = resolve_cache_dir(env);
    if (!dir) return std::unexpected(dir.error());
    return load_config_file<PendingLogin>(*dir / kFile, kFile);
}

Result<void> delete_pending_login(const EnvVars& env) {
    auto dir = resolve_cache_dir(env);
    if (!dir) return std::unexpected(dir.error());
    auto path = *dir / kFile;
    // ENOENT means there is nothing left to delete, which also covers a cache directory that was
    // never created.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return fail(CliError::io("Failed to delete pending-login.json", Cause::from_errno(errno)));
    }
    return {};
}

}  // namespace lmr::config

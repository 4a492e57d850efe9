/*
 * Works out the configuration and cache directories from environment variables, the first usable
 * one winning. Both searches ask LUMORA_HOME first, and strictly: a bad value there ends them with
 * an error, whereas an unusable XDG_CONFIG_HOME or APPDATA is passed over. ensure_config_dir then
 * creates what resolve_config_dir has picked.
 */
#include "config/dirs.hpp"

#include <system_error>

#include "platform/atomic_file.hpp"

namespace lmr::config {

namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& path) {
    // With an error_code the query does not throw, so a path that cannot be examined simply counts
    // as no directory.
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The value of a variable that counts and names an existing directory.
std::optional<fs::path> dir_var(const EnvVars& env, std::string_view name) {
    auto value = env.get(name);
    if (!value || !is_dir(*value)) return std::nullopt;
    return fs::path(*value);
}

}  // namespace

Result<std::optional<fs::path>> check_lumora_home(const EnvVars& env) {
    auto value = env.non_empty("LUMORA_HOME");
    if (!value) return std::optional<fs::path>{};
    if (is_dir(*value)) return std::optional<fs::path>(fs::path(*value));
    return fail(CliError::user("LUMORA_HOME is set but does not point to an existing directory",
                               "Create the directory first, or unset LUMORA_HOME to use the default config/cache locations."));
}

Result<fs::path> resolve_config_dir(const EnvVars& env) {
    auto home = check_lumora_home(env);
    if (!home) return std::unexpected(home.error());
    // Two layers: the Result holds the error of a bad value, the optional inside it tells whether
    // LUMORA_HOME was set at all.
    if (*home) return **home;

    if (auto xdg = dir_var(env, "XDG_CONFIG_HOME")) return *xdg / "lumora";
    if (auto appdata = dir_var(env, "APPDATA")) return *appdata / "lumora";
    if (auto user_home = env.get("HOME")) {
        // A textual append, so that HOME="/x/" gives "/x//.config".
        fs::path dot_config = *user_home + "/.config";
        // HOME=/home/u gives /home/u/.config/lumora when .config exists, else /home/u/.lumora. The
        // last component is not tested, so the result may not exist yet.
        if (is_dir(dot_config)) return dot_config / "lumora";
        if (is_dir(*user_home)) return fs::path(*user_home) / ".lumora";
    }
    return fail(CliError::user("Could not determine config directory",
                               "Set LUMORA_HOME, XDG_CONFIG_HOME, or APPDATA to a valid directory."));
}

Result<fs::path> ensure_config_dir(const EnvVars& env) {
    auto dir = resolve_config_dir(env);
    if (!dir) return dir;
    // It holds the tokens of auth.json: only its owner may enter it.
    if (auto made = platform::make_private_dirs(*dir); !made) {
        return fail(CliError::io("Failed to create config directory", std::move(made.error())));
    }
    return dir;
}

Result<fs::path> resolve_cache_dir(const EnvVars& env) {
    auto home = check_lumora_home(env);
    if (!home) return std::unexpected(home.error());
    if (*home) return **home / "cache";

    // Unlike XDG_CONFIG_HOME, this is not tested for existence: /tmp/c gives /tmp/c/lumora even
    // while /tmp/c is missing.
    if (auto xdg = env.non_empty("XDG_CACHE_HOME")) return fs::path(*xdg) / "lumora";
    if (auto user_home = dir_var(env, "HOME")) return *user_home / ".cache" / "lumora";
    return fail(CliError::user("Could not determine cache directory",
                               "Set LUMORA_HOME or XDG_CACHE_HOME to a valid directory."));
}

}  // namespace lmr::config

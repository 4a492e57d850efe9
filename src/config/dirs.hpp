// Where the program keeps its own files: the configuration directory
// (config.json, cache.json, workspaces.json, auth.json) and the cache
// directory (pending-login.json and the caches of other modules). Both are
// worked out from the environment on every call; resolving never creates
// or writes anything.
#pragma once

#include <filesystem>
#include <optional>

#include "base/env.hpp"
#include "error/cli_error.hpp"

namespace lmr::config {

// LUMORA_HOME when it is set, not empty and an existing directory; nothing
// when it is unset or empty; an error when it names anything else.
Result<std::optional<std::filesystem::path>> check_lumora_home(const EnvVars& env);

Result<std::filesystem::path> resolve_config_dir(const EnvVars& env);

// The configuration directory, created (private to the user) when missing.
// Every writer of a file in it calls this first.
Result<std::filesystem::path> ensure_config_dir(const EnvVars& env);

// The cache directory; each writer of a file in it creates it itself.
Result<std::filesystem::path> resolve_cache_dir(const EnvVars& env);

}  // namespace lmr::config

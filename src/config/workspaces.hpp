// workspaces.json: the workspaces the user has signed in to, per
// environment, with their display names. The tokens live in the token store.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "config/environment.hpp"
#include "error/cli_error.hpp"

namespace lmr::config {

struct WorkspaceEntry {
    std::string id;
    std::string name;

    bool operator==(const WorkspaceEntry&) const = default;
};

struct WorkspacesCache {
    std::string version = "1";
    // Environment name to (workspace ID to entry). The key, not `id`, makes
    // an entry unique.
    std::map<std::string, std::map<std::string, WorkspaceEntry>> environments;
};

Result<WorkspacesCache> load_workspaces(const EnvVars& env);
Result<void> save_workspaces(const EnvVars& env, const WorkspacesCache& cache);

// Records a signed-in workspace; an entry with the same ID gets the new name.
Result<void> add_cached_workspace(const EnvVars& env, Environment environment, const std::string& id,
                                  const std::string& name);

// Forgets every workspace of the environment (its key leaves the file) and
// returns them; the file is written even when there were none.
Result<std::vector<WorkspaceEntry>> remove_cached_workspaces(const EnvVars& env, Environment environment);

// The environment's workspaces sorted by name, then ID, byte by byte.
Result<std::vector<WorkspaceEntry>> cached_workspaces_for_env(const EnvVars& env, Environment environment);

}  // namespace lmr::config

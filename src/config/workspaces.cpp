/*
 * Keeps the list of known workspaces in workspaces.json, grouped by environment name and then by
 * workspace ID. The functions hold no state between calls: each loads the file afresh, and the two
 * that change it save the whole cache again. A load error ends the call before any save, so a file
 * that cannot be read is not replaced by a fresh one.
 */
#include "config/workspaces.hpp"

#include <algorithm>

#include "config/config_file.hpp"

template <>
struct lmr::records::RecordDecl<lmr::config::WorkspaceEntry> {
    using T = lmr::config::WorkspaceEntry;
    static constexpr std::string_view name = "WorkspaceEntry";
    static constexpr auto fields = std::tuple{
        field::required("id", &T::id),
        field::required("name", &T::name),
    };
};

// Both fields are declared required, unlike lastUpdateCheck in the update cache, so `environments`
// is part of the format even when it has no entries.
template <>
struct lmr::records::RecordDecl<lmr::config::WorkspacesCache> {
    using T = lmr::config::WorkspacesCache;
    static constexpr std::string_view name = "WorkspacesCache";
    static constexpr auto fields = std::tuple{
        field::required("version", &T::version),
        field::required("environments", &T::environments),
    };
};

namespace lmr::config {

Result<WorkspacesCache> load_workspaces(const EnvVars& env) {
    return load_config_dir_file<WorkspacesCache>(env, "workspaces.json");
}

Result<void> save_workspaces(const EnvVars& env, const WorkspacesCache& cache) {
    return save_config_dir_file(env, "workspaces.json", cache, "workspaces cache");
}

Result<void> add_cached_workspace(const EnvVars& env, Environment environment, const std::string& id,
                                  const std::string& name) {
    auto cache = load_workspaces(env);
    if (!cache) return std::unexpected(cache.error());
    // The indexing creates the environment's map and the entry when they are absent. `name` is
    // qualified because the parameter of that name hides the function here.
    cache->environments[std::string(config::name(environment))][id] = WorkspaceEntry{id, name};
    return save_workspaces(env, *cache);
}

Result<std::vector<WorkspaceEntry>> remove_cached_workspaces(const EnvVars& env, Environment environment) {
    auto cache = load_workspaces(env);
    if (!cache) return std::unexpected(cache.error());
    std::vector<WorkspaceEntry> removed;
    // extract takes the environment's key and its whole map out of the cache, and the node then
    // owns the entries, so they can be moved out. For an unknown environment the node is empty and
    // `removed` stays empty.
    if (auto node = cache->environments.extract(std::string(name(environment)))) {
        for (auto& [key, entry] : node.mapped()) removed.push_back(std::move(entry));
    }
    // The removed entries are returned only once the save has succeeded; otherwise the caller gets
    // just the error.
    if (auto saved = save_workspaces(env, *cache); !saved) return std::unexpected(saved.error());
    return removed;
}

Result<std::vector<WorkspaceEntry>> cached_workspaces_for_env(const EnvVars& env, Environment environment) {
    auto cache = load_workspaces(env);
    if (!cache) return std::unexpected(cache.error());
    std::vector<WorkspaceEntry> entries;
    auto it = cache->environments.find(std::string(name(environment)));
    // An environment without a key in the file is a success with an empty list.
    if (it == cache->environments.end()) return entries;
    for (const auto& [key, entry] : it->second) entries.push_back(entry);
    // std::string compares bytes (as unsigned char), so no locale applies.
    std::stable_sort(entries.begin(), entries.end(), [](const WorkspaceEntry& a, const WorkspaceEntry& b) {
        // Upper case sorts before lower case: "Zeta" comes before "alpha", as 'Z' is 0x5A and 'a'
        // is 0x61. The ID settles equal names, so their order does not vary between calls.
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    return entries;
}

}  // namespace lmr::config

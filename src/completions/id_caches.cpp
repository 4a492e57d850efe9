/*
 * Keeps lists of IDs, table summaries and the template catalogue as JSON files in the "tabrix",
 * "apps" and "workers" folders of the cache directory. Path functions give an optional path, and
 * read_cache and write_cache accept an empty one, so a refused ID or an unresolved directory
 * passes through as a missing file or a skipped write. Some writers replace a list outright;
 * others read it, merge the new IDs and write the whole list back. Readers and writers of a list
 * must use the same path function, or completion would look in a different file.
 */
#include "completions/id_caches.hpp"

#include <algorithm>
#include <set>

#include "config/dirs.hpp"
#include "ids/ids.hpp"
#include "platform/atomic_file.hpp"
#include "records/record.hpp"

namespace lmr::completions {

namespace fs = std::filesystem;

namespace {

// Indexed by the value of AppsIdKind, so the order must follow the enumerators. The texts are part
// of file names: changing one leaves the files already written unread.
constexpr std::string_view kKindNames[] = {"workflow-keys", "manual-workflow-keys", "workflow-run-ids",
                                           "workflow-attempt-run-ids"};

// `id` is only checked here; the caller has already put it into `name`. Workspace "w1" gives
// "tabrix/tables-w1.json" below the cache directory, while "../w1" gives no path.
std::optional<fs::path> cache_file(const EnvVars& env, std::string_view folder, std::string_view id, std::string name) {
    if (!is_safe_cache_key(id)) return std::nullopt;
    auto dir = config::resolve_cache_dir(env);
    if (!dir) return std::nullopt;
    return *dir / folder / name;
}

// The whole file, parsed as T; nothing on any failure.
template <class T>
std::optional<T> read_cache(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    auto text = platform::read_file_if_exists(*path);
    // The outer test is for a failed read, the inner one for a file that doesn't exist.
    if (!text || !*text) return std::nullopt;
    auto value = records::read<T>(**text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

// Replaces the file with the compact JSON of `value`, through a temporary
// file and a rename, so that a reader never sees half a file.
template <class T>
void write_cache(const std::optional<fs::path>& path, const T& value) {
    if (!path) return;
    // Serialized before the disk is touched, so a value that can't be written leaves both
    // directory and file alone.
    auto text = records::write_compact(value);
    if (!text) return;
    if (!platform::make_private_dirs(path->parent_path())) return;
    (void)platform::write_file_atomic(*path, *text);
}

// New IDs first, then the cached ones; each kept once, the newest 200.
void prepend_app_ids(const EnvVars& env, AppsIdKind kind, config::Environment environment, std::string_view worker_id,
                     std::vector<std::string> fresh) {
    auto path = apps_id_cache_path(env, kind, environment, worker_id);
    if (!path) return;
    // An unreadable cache counts as empty and is replaced by the new IDs alone.
    auto cached = read_cache<std::vector<std::string>>(path).value_or(std::vector<std::string>{});
    std::vector<std::string> merged;
    // The views point into `fresh` and `cached`, which don't change during the loop. Views into
    // `merged` would dangle when it grows and moves its strings.
    std::set<std::string_view> seen;
    // The order of the two lists decides what survives: fresh {c, b} and cached {b, a} give {c, b,
    // a}. With 150 new and 100 other cached IDs, only the first 50 cached ones are kept.
    for (auto* list : {&fresh, &cached}) {
        for (const auto& id : *list) {
            // Leaves the inner loop only; the cached list then stops at its first ID for the same
            // reason.
            if (merged.size() == kMaxCachedRunIds) break;
            if (seen.insert(id).second) merged.push_back(id);
        }
    }
    // Runs even when `fresh` is empty, which writes the cached list back or creates a file with an
    // empty one.
    write_cache(path, merged);
}

// Sorting comes first because std::unique removes only neighbouring repeats: {b, a, b} becomes {a,
// b, b}, then {a, b}.
std::vector<std::string> sorted_unique(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// A template so that a vector of pairs and a map can share it, since both yield a key and a
// summary.
template <class Workflows>
void cache_workflow_keys(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                         const Workflows& workflows) {
    std::vector<std::string> keys, manual;
    for (const auto& [key, summary] : workflows) {
        keys.push_back(key);
        if (summary.manual_input_schema) manual.push_back(key);
    }
    // Both lists are written even when empty, so keys of workflows that are gone, or can no longer
    // be started by hand, stop being offered.
    write_app_ids(env, AppsIdKind::WorkflowKeys, environment, worker_id, sorted_unique(std::move(keys)));
    write_app_ids(env, AppsIdKind::ManualWorkflowKeys, environment, worker_id, sorted_unique(std::move(manual)));
}

// The list only grows here: cached {a, c} with added {b, a} becomes {a, b, c}. Unlike the run
// lists it has no upper limit.
void merge_related_collections(const EnvVars& env, config::Environment environment, std::string_view workspace_id,
                               const std::vector<std::string>& added) {
    auto path = related_collections_cache_path(env, environment, workspace_id);
    if (!path) return;
    auto ids = read_related_collections_cache(env, environment, workspace_id);
    ids.insert(ids.end(), added.begin(), added.end());
    write_cache(path, sorted_unique(std::move(ids)));
}

}  // namespace

// Has no range check, so `kind` must be one of the enumerators.
std::string_view kind_name(AppsIdKind kind) { return kKindNames[static_cast<int>(kind)]; }

bool is_safe_cache_key(std::string_view id) {
    // The length 3 is given because the set ends in a NUL; without it the view would stop there
    // and NUL would go unchecked. "a.b" passes, "a..b" and "a/b" don't.
    return !id.empty() && id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           id.find("..") == std::string_view::npos;
}

std::optional<fs::path> tabrix_tables_cache_path(const EnvVars& env, std::string_view workspace_id) {
    return cache_file(env, "tabrix", workspace_id, "tables-" + std::string(workspace_id) + ".json");
}

// The environment is part of the name, so the same workspace ID in two environments has two
// separate lists.
std::optional<fs::path> related_collections_cache_path(const EnvVars& env, config::Environment environment,
                                                       std::string_view workspace_id) {
    return cache_file(env, "tabrix", workspace_id,
                      "related-collections-" + std::string(config::name(environment)) + "-" + std::string(workspace_id) + ".json");
}

std::optional<fs::path> apps_id_cache_path(const EnvVars& env, AppsIdKind kind, config::Environment environment,
                                           std::string_view worker_id) {
    return cache_file(env, "apps", worker_id,
                      std::string(kind_name(kind)) + "-" + std::string(config::name(environment)) + "-" + std::string(worker_id) +
                          ".json");
}

// Keeps "no usable cache" apart from a cached empty list, which the readers of plain IDs don't.
std::optional<std::vector<records::TableSummary>> load_tabrix_tables_cache(const EnvVars& env, std::string_view workspace_id) {
    return read_cache<std::vector<records::TableSummary>>(tabrix_tables_cache_path(env, workspace_id));
}

std::vector<std::string> read_related_collections_cache(const EnvVars& env, config::Environment environment,
                                                        std::string_view workspace_id) {
    return read_cache<std::vector<std::string>>(related_collections_cache_path(env, environment, workspace_id))
        .value_or(std::vector<std::string>{});
}

std::vector<std::string> load_app_ids(const EnvVars& env, AppsIdKind kind, config::Environment environment,
                                      std::string_view worker_id) {
    return read_cache<std::vector<std::string>>(apps_id_cache_path(env, kind, environment, worker_id))
        .value_or(std::vector<std::string>{});
}

void save_tabrix_tables_cache(const EnvVars& env, std::string_view workspace_id, const std::vector<records::TableSummary>& tables) {
    write_cache(tabrix_tables_cache_path(env, workspace_id), tables);
}

// Columns without a collection ID are skipped. Collections that no column points to any longer
// stay cached, because the merge doesn't remove.
void update_related_collections_cache(const EnvVars& env, config::Environment environment, std::string_view workspace_id,
                                      const std::vector<records::SchemaColumn>& columns) {
    std::vector<std::string> added;
    for (const auto& column : columns) {
        if (column.config.id) added.push_back(*column.config.id);
    }
    merge_related_collections(env, environment, workspace_id, added);
}

void add_related_collection_id(const EnvVars& env, config::Environment environment, std::string_view workspace_id,
                               std::string_view collection_id) {
    merge_related_collections(env, environment, workspace_id, {std::string(collection_id)});
}

// Stores the list as given, neither sorted nor cut to kMaxCachedRunIds; that is up to the caller.
void write_app_ids(const EnvVars& env, AppsIdKind kind, config::Environment environment, std::string_view worker_id,
                   const std::vector<std::string>& ids) {
    write_cache(apps_id_cache_path(env, kind, environment, worker_id), ids);
}

void cache_workflow_keys_from_list(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                                   const std::vector<std::pair<std::string, records::WorkflowCapabilitySummary>>& workflows) {
    cache_workflow_keys(env, environment, worker_id, workflows);
}

void cache_workflow_keys_from_get(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                                  const std::map<std::string, records::WorkflowCapabilitySummary>& workflows) {
    cache_workflow_keys(env, environment, worker_id, workflows);
}

// Keeps the order of `runs`, so the first run listed ends up first in the cache and is the last to
// be pushed out by the limit.
void cache_listed_run_ids(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                          const std::vector<records::WorkflowRun>& runs) {
    std::vector<std::string> ids;
    for (const auto& run : runs) ids.push_back(run.run_id);
    prepend_app_ids(env, AppsIdKind::WorkflowRunIds, environment, worker_id, std::move(ids));
}

// Goes into the attempt list, not the run list, with one attempt for each run.
void cache_latest_attempt_ids(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                              const std::vector<records::WorkflowRun>& runs) {
    std::vector<std::string> ids;
    for (const auto& run : runs) ids.push_back(run.latest_attempt_run_id);
    prepend_app_ids(env, AppsIdKind::WorkflowAttemptRunIds, environment, worker_id, std::move(ids));
}

void cache_listed_attempt_ids(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                              const std::vector<records::WorkflowRunAttempt>& attempts) {
    std::vector<std::string> ids;
    // Walks from the back, so {a1, a2, a3} is cached as {a3, a2, a1} ahead of the older entries,
    // and the last attempt listed is the first to be kept.
    for (auto it = attempts.rbegin(); it != attempts.rend(); ++it) ids.push_back(it->attempt_run_id);
    prepend_app_ids(env, AppsIdKind::WorkflowAttemptRunIds, environment, worker_id, std::move(ids));
}

// Either ID may be absent. When both are the same, the merge keeps it once.
void cache_run_attempt_id(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                          const std::optional<std::string>& attempt_run_id,
                          const std::optional<std::string>& latest_attempt_run_id) {
    std::vector<std::string> ids;
    if (attempt_run_id) ids.push_back(*attempt_run_id);
    if (latest_attempt_run_id) ids.push_back(*latest_attempt_run_id);
    prepend_app_ids(env, AppsIdKind::WorkflowAttemptRunIds, environment, worker_id, std::move(ids));
}

// An ID already cached moves to the front: adding c to {a, b, c} gives {c, a, b}.
void cache_app_id(const EnvVars& env, AppsIdKind kind, config::Environment environment, std::string_view worker_id,
                  std::string_view id) {
    prepend_app_ids(env, kind, environment, worker_id, {std::string(id)});
}

std::optional<fs::path> webhook_key_cache_path(const EnvVars& env, config::Environment environment,
                                              std::string_view worker_id) {
    // The file name is made of the environment's own name and a checked
    // UUID only, never of other text from the command line.
    if (!ids::is_hyphenated_uuid(worker_id)) return std::nullopt;
    return cache_file(env, "workers", worker_id,
                      "webhook-keys-" + std::string(config::name(environment)) + "-" + std::string(worker_id) + ".json");
}

std::vector<std::string> load_cached_webhook_keys(const EnvVars& env, config::Environment environment,
                                                  std::string_view worker_id) {
    return read_cache<std::vector<std::string>>(webhook_key_cache_path(env, environment, worker_id))
        .value_or(std::vector<std::string>{});
}

// Writes the keys in the order given; the two functions below sort them before storing.
void save_cached_webhook_keys(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                              const std::vector<std::string>& keys) {
    write_cache(webhook_key_cache_path(env, environment, worker_id), keys);
}

// Repeats are kept here; save_webhook_keys_from_capabilities removes them.
std::vector<std::string> collect_webhook_keys(const std::vector<records::Capability>& capabilities) {
    std::vector<std::string> keys;
    for (const auto& capability : capabilities) {
        if (capability.tag == "webhook") keys.push_back(capability.key);
    }
    return keys;
}

// Capabilities without a webhook store an empty list, which clears the keys cached before.
void save_webhook_keys_from_capabilities(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                                         const std::vector<records::Capability>& capabilities) {
    save_cached_webhook_keys(env, environment, worker_id, sorted_unique(collect_webhook_keys(capabilities)));
}

// An unreadable cache counts as empty, so the file then holds just this key. Adding a key already
// there leaves the list unchanged apart from sorting it.
void add_cached_webhook_key(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                            std::string_view key) {
    auto path = webhook_key_cache_path(env, environment, worker_id);
    if (!path) return;
    auto keys = load_cached_webhook_keys(env, environment, worker_id);
    keys.emplace_back(key);
    write_cache(path, sorted_unique(std::move(keys)));
}

// Doesn't go through cache_file, as the name is fixed and holds no ID to check.
std::optional<fs::path> cookbook_catalog_cache_path(const EnvVars& env) {
    auto dir = config::resolve_cache_dir(env);
    if (!dir) return std::nullopt;
    return *dir / "workers" / "cookbook-catalog.json";
}

std::optional<records::CookbookCatalog> load_cookbook_catalog_cache(const EnvVars& env) {
    return read_cache<records::CookbookCatalog>(cookbook_catalog_cache_path(env));
}

// Takes the path and not the environment variables, so the caller resolves it beforehand; without
// a path nothing is written.
void save_cookbook_catalog_cache(const std::optional<fs::path>& path, const records::CookbookCatalog& catalog) {
    write_cache(path, catalog);
}

}  // namespace lmr::completions

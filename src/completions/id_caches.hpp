// The small JSON files below the cache directory from which shell
// completion offers IDs without asking the service: the Tabrix tables of a
// workspace and the collections its relation columns point to, and per app
// worker its workflow keys and run IDs. The commands write them after their
// listings; the completers read them. Nothing here ever fails or reports:
// every problem gives the empty result or leaves the file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/env.hpp"
#include "config/environment.hpp"
#include "records/desired_table.hpp"
#include "records/sync.hpp"
#include "records/tabrix.hpp"
#include "records/workers.hpp"
#include "records/workflows.hpp"

namespace lmr::completions {

// The lists kept per app worker, named in their file names by these texts.
enum class AppsIdKind : std::uint8_t { WorkflowKeys, ManualWorkflowKeys, WorkflowRunIds, WorkflowAttemptRunIds };

std::string_view kind_name(AppsIdKind kind);

// Run and attempt lists keep the newest this many IDs.
inline constexpr std::size_t kMaxCachedRunIds = 200;

// Whether an ID may be part of a file name: not empty, and holding no "/",
// "\", NUL or "..", so that no ID can lead outside the cache directory.
bool is_safe_cache_key(std::string_view id);

// The files, or nothing when the cache directory cannot be resolved or an ID
// cannot be part of a file name.
std::optional<std::filesystem::path> tabrix_tables_cache_path(const EnvVars& env, std::string_view workspace_id);
std::optional<std::filesystem::path> related_collections_cache_path(const EnvVars& env, config::Environment environment,
                                                                    std::string_view workspace_id);
std::optional<std::filesystem::path> apps_id_cache_path(const EnvVars& env, AppsIdKind kind, config::Environment environment,
                                                        std::string_view worker_id);

// Readers: nothing, or an empty list, when the file is missing or unreadable.
std::optional<std::vector<records::TableSummary>> load_tabrix_tables_cache(const EnvVars& env, std::string_view workspace_id);
std::vector<std::string> read_related_collections_cache(const EnvVars& env, config::Environment environment,
                                                        std::string_view workspace_id);
std::vector<std::string> load_app_ids(const EnvVars& env, AppsIdKind kind, config::Environment environment,
                                      std::string_view worker_id);

// Writers.
void save_tabrix_tables_cache(const EnvVars& env, std::string_view workspace_id, const std::vector<records::TableSummary>& tables);
// Adds the collection of every relation column to the IDs already cached.
void update_related_collections_cache(const EnvVars& env, config::Environment environment, std::string_view workspace_id,
                                      const std::vector<records::SchemaColumn>& columns);
void add_related_collection_id(const EnvVars& env, config::Environment environment, std::string_view workspace_id,
                               std::string_view collection_id);
void write_app_ids(const EnvVars& env, AppsIdKind kind, config::Environment environment, std::string_view worker_id,
                   const std::vector<std::string>& ids);

// Replace the workflow keys and the keys of the workflows that can be
// triggered by hand, each sorted and without repeats.
void cache_workflow_keys_from_list(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                                   const std::vector<std::pair<std::string, records::WorkflowCapabilitySummary>>& workflows);
void cache_workflow_keys_from_get(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                                  const std::map<std::string, records::WorkflowCapabilitySummary>& workflows);

// Put new IDs in front of the cached ones, keep each once and the newest 200.
void cache_listed_run_ids(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                          const std::vector<records::WorkflowRun>& runs);
void cache_latest_attempt_ids(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                              const std::vector<records::WorkflowRun>& runs);
// The attempts as listed, oldest last: the newest ends up first.
void cache_listed_attempt_ids(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                              const std::vector<records::WorkflowRunAttempt>& attempts);
void cache_run_attempt_id(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                          const std::optional<std::string>& attempt_run_id,
                          const std::optional<std::string>& latest_attempt_run_id);
void cache_app_id(const EnvVars& env, AppsIdKind kind, config::Environment environment, std::string_view worker_id,
                  std::string_view id);

// The webhook capability keys of a worker, per environment: the file lives
// under "workers" and is named by the environment and the worker ID, which
// must be a hyphenated UUID (anything else has no file).
std::optional<std::filesystem::path> webhook_key_cache_path(const EnvVars& env, config::Environment environment,
                                                           std::string_view worker_id);
// The cached keys in file order; empty when there are none or the file does
// not hold a JSON array of strings.
std::vector<std::string> load_cached_webhook_keys(const EnvVars& env, config::Environment environment,
                                                  std::string_view worker_id);
void save_cached_webhook_keys(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                              const std::vector<std::string>& keys);
// The keys of the capabilities tagged "webhook", in list order.
std::vector<std::string> collect_webhook_keys(const std::vector<records::Capability>& capabilities);
// Replaces the cache with the webhook keys of `capabilities`, sorted, each once.
void save_webhook_keys_from_capabilities(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                                         const std::vector<records::Capability>& capabilities);
// Adds one key to the cache, keeping it sorted, each key once.
void add_cached_webhook_key(const EnvVars& env, config::Environment environment, std::string_view worker_id,
                            std::string_view key);

// The template catalogue as last downloaded, in "workers" of the cache
// directory; never judged stale. Nothing when the cache directory cannot be
// resolved.
std::optional<std::filesystem::path> cookbook_catalog_cache_path(const EnvVars& env);
std::optional<records::CookbookCatalog> load_cookbook_catalog_cache(const EnvVars& env);
// Replaces the file with the catalogue's compact JSON; failures are ignored.
void save_cookbook_catalog_cache(const std::optional<std::filesystem::path>& path, const records::CookbookCatalog& catalog);

}  // namespace lmr::completions

/*
 * Three reads share one service call, which returns the tasks of a whole worker; narrowing to a
 * capability happens here, after the reply. They differ in what a failed call means: the first
 * passes the error on, the two link reads turn it into an empty result.
 */
#include "commands/workers/sync/lookups.hpp"

#include <algorithm>

#include "api/worker_calls.hpp"

namespace lmr::commands::workers {

using records::CapabilityType;

Result<std::vector<records::SyncTaskStatus>> fetch_sync_statuses(const api::ApiClient& client, std::string worker_id,
                                                                 const std::optional<std::string>& capability_key) {
    auto reply = api::get_sync_status(client, std::move(worker_id));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto tasks = to_tagged_sync_tasks(std::move(reply->sync_tasks));
    // The capability type is not compared here, so tasks of different types under the same key
    // would both stay.
    if (capability_key) {
        std::erase_if(tasks, [&](const records::SyncTaskStatus& task) { return task.capability_key != *capability_key; });
    }
    return tasks;
}

std::optional<std::string> fetch_sync_task_database_link(const api::ApiClient& client, std::string_view base_url,
                                                         std::string worker_id, std::string_view capability_key) {
    auto reply = api::get_sync_status(client, std::move(worker_id));
    if (!reply) return std::nullopt;
    // The type test passes over an AI connector that shares the key, since a database link is
    // built from a sync task's collection.
    auto found = std::ranges::find_if(reply->sync_tasks, [&](const records::SyncTaskStatus& task) {
        return task.capability_key == capability_key && task.capability_type == CapabilityType::Sync;
    });
    // The end test must come first because `found` is dereferenced next. When the first match has
    // no collection, later matches are not tried.
    if (found == reply->sync_tasks.end() || !found->collection_id) return std::nullopt;
    return database_link(base_url, *found->collection_id);
}

std::vector<SyncDatabaseLink> fetch_sync_database_links(const api::ApiClient& client, std::string_view base_url,
                                                        std::string worker_id) {
    auto reply = api::get_sync_status(client, std::move(worker_id));
    if (!reply) return {};
    return collect_sync_database_links(std::move(reply->sync_tasks), base_url);
}

}  // namespace lmr::commands::workers

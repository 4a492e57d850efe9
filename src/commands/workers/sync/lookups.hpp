// The three reads of a worker's sync status: the tasks the status command
// shows, the database link of one capability (after resume, state get and a
// forced run) and the links of every sync capability (the deploy summary).
// The two link reads never fail: a lookup that goes wrong gives no link, so
// the command that asked still succeeds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.hpp"
#include "commands/workers/sync/report.hpp"
#include "records/sync.hpp"

namespace lmr::commands::workers {

// The tasks in their tagged form, in the service's order; with a key, only
// the tasks whose key matches it exactly (none is not an error).
Result<std::vector<records::SyncTaskStatus>> fetch_sync_statuses(const api::ApiClient& client, std::string worker_id,
                                                                 const std::optional<std::string>& capability_key);

// The link of the first sync task with that key, when it has a collection.
std::optional<std::string> fetch_sync_task_database_link(const api::ApiClient& client, std::string_view base_url,
                                                         std::string worker_id, std::string_view capability_key);

std::vector<SyncDatabaseLink> fetch_sync_database_links(const api::ApiClient& client, std::string_view base_url,
                                                        std::string worker_id);

}  // namespace lmr::commands::workers

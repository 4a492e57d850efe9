// What `workers sync status` makes of the service's sync tasks: the coloured
// text report, the JSON form of a task, the tab-separated line, and the
// links from sync capabilities to the databases they fill (also read by the
// deploy summary).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output/json_writer.hpp"
#include "records/sync.hpp"

namespace lmr::commands::workers {

struct SyncDatabaseLink {
    std::string key;
    std::string url;

    bool operator==(const SyncDatabaseLink&) const = default;
};

// A sync task keeps its collectionId and an AI connector task its
// aiConnectorId; the other is dropped.
records::SyncTaskStatus to_tagged_sync_task(records::SyncTaskStatus task);
std::vector<records::SyncTaskStatus> to_tagged_sync_tasks(std::vector<records::SyncTaskStatus> tasks);

// The base URL, "/ds/" and the collection, joined as they are.
std::string database_link(std::string_view base_url, std::string_view collection_id);

// How a database URL appears in the report (a terminal hyperlink where the
// stream takes them).
using LinkText = std::function<std::string(std::string_view url)>;

// One block per task, a blank line between blocks, every line ended. The
// style sequences are always in the text: the writer removes them where the
// stream gets no colour. Service text loses its control characters.
std::string render_sync_status(const std::vector<records::SyncTaskStatus>& tasks, std::string_view base_url,
                               const LinkText& link, std::uint64_t now_ms);

// {"_tag", "capabilityKey", "status", "executing", "checks", "lastHealthyAt",
// "erroringSince", "disabled", "schedule", "stats", "nextRunAt", then
// "collectionId" or "aiConnectorId"}; absent values as null.
void write_sync_task(output::JsonWriter& w, const records::SyncTaskStatus& task);
// The tasks as a pretty JSON array ("[]" when there are none).
Step<std::string> sync_tasks_json(const std::vector<records::SyncTaskStatus>& tasks);

// The eleven tab-separated fields of a task, without the line feed; each
// field passes `plain_cell`.
std::string sync_status_plain_line(const records::SyncTaskStatus& task, bool terminal);

// One link per sync task that has a collection, in task order.
std::vector<SyncDatabaseLink> collect_sync_database_links(std::vector<records::SyncTaskStatus> tasks,
                                                          std::string_view base_url);

}  // namespace lmr::commands::workers

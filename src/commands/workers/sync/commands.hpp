// The `workers sync` subcommands that read or switch a worker's syncable
// capabilities: status (with its live watch), pause, resume, and the saved
// state (get, reset). Each runs once the worker and the service connection
// are known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.hpp"
#include "commands/workers/sync/command.hpp"
#include "output/console.hpp"
#include "records/sync.hpp"

namespace lmr::commands::workers {

// The worker and the one service connection of the invocation.
struct SyncTarget {
    const api::ApiClient& client;
    std::string worker_id;
    // The service base URL: every database link starts with it.
    std::string base_url;
};

// The seconds between two frames of the watch: kept well below what a clock
// duration in nanoseconds can hold. 0 stays 0.
inline constexpr std::uint64_t kMaxWatchIntervalSeconds = 1'000'000'000;

Result<void> show_sync_status(output::Console& console, const SyncTarget& target, const SyncStatusArgs& args);

// Redraws the report in place every `interval` seconds until interrupted or
// a fetch fails; the first frame shows `tasks`.
Result<void> watch_sync_status(output::Console& console, const SyncTarget& target,
                               const std::optional<std::string>& capability_key, std::uint64_t interval,
                               std::vector<records::SyncTaskStatus> tasks);

// The dimmed "database: <link>" line on standard error, the link clickable
// where standard error takes hyperlinks; a failed write is ignored.
void print_database_link(output::Console& console, std::string_view link);

Result<void> pause_sync(output::Console& console, const SyncTarget& target, const SyncKeyArgs& args);
Result<void> resume_sync(output::Console& console, const SyncTarget& target, const SyncKeyArgs& args);

Result<void> show_sync_state(output::Console& console, const SyncTarget& target, const SyncStateGetArgs& args);
Result<void> reset_sync_state(output::Console& console, const SyncTarget& target, const SyncStateResetArgs& args);

}  // namespace lmr::commands::workers

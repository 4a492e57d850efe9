// Sync status replies as the service sends them, built from a few knobs.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lmr::commands::workers::testing {

// Counters for a healthy task with no finished run. The time fields are absent, so a test that
// needs one adds it through changes.
inline nlohmann::json sync_stats(nlohmann::json changes = nlohmann::json::object()) {
    nlohmann::json stats{
        {"consecutiveFailureCount", 0},  {"recentRunDurationsMs", nlohmann::json::array()},
        {"totalUpsertsProcessed", 120},  {"totalDeletesProcessed", 3},
        {"cycleUpsertsProcessed", 20},   {"cycleDeletesProcessed", 1},
        {"consecutiveEmptyResponseCount", 0}, {"consecutiveHasMoreCount", 0},
    };
    // An empty pair of braces passed as changes becomes a JSON null, on which update() would
    // throw. The check makes it mean no changes.
    if (changes.is_object()) stats.update(changes);
    return stats;
}

// The merge replaces whole top-level members. To alter one counter, pass a full sync_stats(...) as
// "stats", or the others are lost.
inline nlohmann::json sync_task(std::string key, std::string type = "sync",
                                nlohmann::json changes = nlohmann::json::object()) {
    nlohmann::json task{
        {"capabilityKey", std::move(key)},
        {"capabilityType", std::move(type)},
        {"status", "healthy"},
        {"executing", false},
        {"checks", nlohmann::json::array()},
        {"disabled", false},
        {"schedule", {{"type", "interval"}, {"intervalMs", 900000}}},
        {"stats", sync_stats()},
    };
    if (changes.is_object()) task.update(changes);
    return task;
}

// Takes the list of tasks, not a single one.
inline std::string sync_status_reply(nlohmann::json tasks) {
    return nlohmann::json{{"syncTasks", std::move(tasks)}}.dump();
}

}  // namespace lmr::commands::workers::testing

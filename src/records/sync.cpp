/*
 * Turns sync statistics, stored task state and schedules into output. write_state_task writes a
 * task's members itself and hands its statistics to to_json_value, which builds an untyped object
 * and passes the optional times and the run durations through number_or_null. format_schedule
 * stands apart: it reads an untyped schedule and falls back to fixed words when it cannot tell
 * what the schedule holds.
 */
#include "records/sync.hpp"

#include <cmath>

#include "output/time_text.hpp"
#include "records/value_access.hpp"

namespace lmr::records {

namespace {
nlohmann::json number_or_null(const std::optional<double>& value) {
    // NaN and the infinities have no JSON number form, so they become null just as an absent value
    // does.
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}
}  // namespace

nlohmann::json to_json_value(const SyncTaskStats& stats) {
    nlohmann::json durations = nlohmann::json::array();
    // A non-finite duration becomes null in its own place, so the array keeps its length and
    // order.
    for (double d : stats.recent_run_durations_ms) durations.push_back(number_or_null(d));
    // nlohmann::json keeps object keys sorted, so the order of these pairs does not decide the
    // order of the output.
    return nlohmann::json{
        {"lastExecutionStartedAt", number_or_null(stats.last_execution_started_at)},
        {"lastSucceededAt", number_or_null(stats.last_succeeded_at)},
        {"lastCompletedAt", number_or_null(stats.last_completed_at)},
        {"lastFailedAt", number_or_null(stats.last_failed_at)},
        {"failingSince", number_or_null(stats.failing_since)},
        {"consecutiveFailureCount", stats.consecutive_failure_count},
        {"lastFailureErrorMessage", stats.last_failure_error_message ? nlohmann::json(*stats.last_failure_error_message) : nlohmann::json()},
        {"lastSystemErrorMessage", stats.last_system_error_message ? nlohmann::json(*stats.last_system_error_message) : nlohmann::json()},
        {"recentRunDurationsMs", std::move(durations)},
        {"cycleStartedAt", number_or_null(stats.cycle_started_at)},
        {"totalUpsertsProcessed", stats.total_upserts_processed},
        {"totalDeletesProcessed", stats.total_deletes_processed},
        {"cycleUpsertsProcessed", stats.cycle_upserts_processed},
        {"cycleDeletesProcessed", stats.cycle_deletes_processed},
        {"consecutiveEmptyResponseCount", stats.consecutive_empty_response_count},
        {"consecutiveHasMoreCount", stats.consecutive_has_more_count},
    };
}

std::string format_schedule(const Value& schedule) {
    if (schedule.empty()) return "unknown";
    auto type = string_member(schedule.root(), "type");
    if (!type) return "unknown";
    if (*type == "interval") {
        auto interval = find(schedule.root(), "intervalMs");
        // A missing intervalMs and one that is not a number both end as "interval (unknown)";
        // 900000 would be fifteen minutes.
        auto ms = interval ? number_value(*interval) : std::nullopt;
        if (!ms) return "interval (unknown)";
        return "every " + output::format_duration_ms(*ms);
    }
    if (*type == "continuous") return "continuous";
    return "unknown";
}

void write_state_task(JsonWriter& w, const SyncStateGetTask& task) {
    // The keys are put in sorted order by hand: "state" precedes "stats" because 'e' sorts before
    // 's' at the fifth letter.
    w.begin_object();
    w.key("initializedAt");
    w.f64(task.initialized_at);
    w.key("key");
    w.string(task.key);
    w.key("state");
    detail::write_kind(w, task.state);
    w.key("stats");
    w.value(to_json_value(task.stats));
    w.end_object();
}

}  // namespace lmr::records

/*
 * Sync tasks become text, JSON, tab-separated fields or database links here, without any service
 * call or output of its own. Callers first tag the tasks so that each keeps the one ID its type
 * uses, then pick a form. The text report builds a block per task from small helpers that choose
 * colours and time wording, while the JSON and plain forms keep the raw status words and numbers.
 * The current time and the link formatter are passed in, so the report depends on its arguments
 * alone for both.
 */
#include "commands/workers/sync/report.hpp"

#include <cmath>
#include <cstdio>
#include <numeric>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/time_text.hpp"
#include "records/record.hpp"

namespace lmr::commands::workers {

using records::CapabilityType;
using records::SyncTaskStatus;

namespace {

namespace style = output::style;
using output::append_styled;

std::string clean(std::string_view text) { return output::sanitize_for_terminal(text); }

// A status not listed here gives an empty view, so appending it adds no colour and the label is
// still printed. An initializing task turns green once it is executing, in step with the RUNNING
// label.
std::string_view state_colour(const SyncTaskStatus& task) {
    const std::string& s = task.status;
    if (s == "error") return style::kRed;
    if (s == "warning") return style::kYellow;
    if (s == "healthy") return style::kGreen;
    if (s == "initializing") return task.executing ? style::kGreen : style::kCyan;
    if (s == "disabled" || s == "needs_configuration") return style::kDimmed;
    return {};
}

// Other statuses are shown as received, in upper case: "needs_configuration" becomes
// "NEEDS_CONFIGURATION".
std::string state_label(const SyncTaskStatus& task) {
    if (task.status == "initializing" && task.executing) return "RUNNING";
    return ascii_upper(task.status);
}

// Healthy checks and unknown statuses both end up dimmed, which lets the failing lines stand out;
// the task's own state uses green for healthy instead.
std::string_view check_colour(std::string_view status) {
    if (status == "error") return style::kRed;
    if (status == "warning") return style::kYellow;
    if (status == "initializing") return style::kCyan;
    return style::kDimmed;
}

std::string time_ago_or_never(const std::optional<double>& at, std::uint64_t now_ms) {
    if (at) return output::format_time_ago(*at, now_ms);
    std::string text;
    append_styled(text, style::kDimmed, "never");
    return text;
}

// The order of the tests decides the wording. A known time wins even for a disabled or executing
// task; without one, executing comes before disabled, so a task that is both reads "running now".
// With none of these set, the run is due and the text is "now".
std::string next_run_text(const SyncTaskStatus& task, std::uint64_t now_ms) {
    std::string text;
    if (task.next_run_at) return output::format_time_until(*task.next_run_at, now_ms);
    if (task.executing) {
        append_styled(text, style::kBold, "running now");
    } else if (task.disabled) {
        append_styled(text, style::kDimmed, "disabled");
    } else {
        text = "now";
    }
    return text;
}

void render_task(std::string& out, const SyncTaskStatus& task, std::string_view base_url, const LinkText& link,
                 std::uint64_t now_ms) {
    // Bold is left open after the key on purpose: the state colour is added on top of it, and the
    // single reset on the next line ends both. A return or unstyled text between the two lines
    // would let the style spill over.
    out.append(style::kBold).append(clean(task.capability_key)).append("  ");
    out.append(state_colour(task)).append(clean(state_label(task))).append(style::kReset).append("\n");

    if (task.capability_type == CapabilityType::AiConnector) {
        out.append("  AI connector ID: ");
        append_styled(out, style::kDimmed, task.ai_connector_id ? clean(*task.ai_connector_id) : "not created");
    } else {
        out.append("  Database:        ");
        // The URL is cleaned before it reaches `link`, since the formatter may add terminal
        // sequences that cleaning would remove.
        append_styled(out, style::kDimmed, task.collection_id ? link(clean(database_link(base_url, *task.collection_id))) : "not created");
    }
    out.append("\n");
    out.append("  Schedule:        ").append(clean(records::format_schedule(task.schedule))).append("\n");

    out.append("  ");
    append_styled(out, style::kBold, "Health");
    out.append("\n");
    for (const auto& check : task.checks) {
        std::string slug = clean(check.slug);
        // Padding counts characters, not bytes, so a slug with multi-byte letters still lines up.
        // "execution" has 9 characters and gets 5 spaces plus the separator.
        std::size_t width = utf8_char_count(slug);
        out.append("    ").append(slug);
        // The test also protects the unsigned subtraction, which would wrap to a huge count for a
        // slug longer than 14. Such a slug is not cut and is followed by the one separating space.
        if (width < 14) out.append(14 - width, ' ');
        out.append(" ");
        append_styled(out, check_colour(check.status), clean(check.description));
        out.append("\n");
        if (check.error) {
            out.append(17, ' ');
            append_styled(out, style::kDimmed, clean(*check.error));
            out.append("\n");
        }
    }

    const auto& stats = task.stats;
    out.append("  ");
    append_styled(out, style::kBold, "Stats");
    out.append("\n");
    out.append("    Last succeeded:  ").append(time_ago_or_never(stats.last_succeeded_at, now_ms)).append("\n");
    out.append("    Last completed:  ").append(time_ago_or_never(stats.last_completed_at, now_ms)).append("\n");
    out.append("    Next run:        ").append(next_run_text(task, now_ms)).append("\n");
    out.append("    Cycle:           ").append(std::to_string(stats.cycle_upserts_processed)).append(" upserts, ");
    out.append(std::to_string(stats.cycle_deletes_processed)).append(" deletes\n");
    out.append("    Total:           ").append(std::to_string(stats.total_upserts_processed)).append(" upserts, ");
    out.append(std::to_string(stats.total_deletes_processed)).append(" deletes\n");
    out.append("    Avg run:         ");
    const auto& durations = stats.recent_run_durations_ms;
    // An empty list is handled apart because the average would divide by zero. Runs of 1000, 2000
    // and 3000 ms average to 2000 ms.
    if (durations.empty()) {
        append_styled(out, style::kDimmed, "-");
    } else {
        double sum = std::accumulate(durations.begin(), durations.end(), 0.0);
        out.append(output::format_duration_ms(sum / static_cast<double>(durations.size())));
    }
    out.append("\n");
}

// The key is written before the value is tested, so an absent number appears as null and the
// object keeps the same keys for each task.
void optional_number(output::JsonWriter& w, std::string_view key, const std::optional<double>& value) {
    w.key(key);
    if (value) {
        w.f64(*value);
    } else {
        w.null();
    }
}

void optional_text(output::JsonWriter& w, std::string_view key, const std::optional<std::string>& value) {
    w.key(key);
    if (value) {
        w.string(*value);
    } else {
        w.null();
    }
}

// The result points into `task.checks` and is valid only while that vector is unchanged. With
// duplicate slugs the first check wins; null means there is none.
const records::SyncTaskStatusCheck* find_check(const SyncTaskStatus& task, std::string_view slug) {
    for (const auto& check : task.checks) {
        if (check.slug == slug) return &check;
    }
    return nullptr;
}

}  // namespace

// A type other than Sync is treated as an AI connector, the same split the report and the writers
// below use.
SyncTaskStatus to_tagged_sync_task(SyncTaskStatus task) {
    if (task.capability_type == CapabilityType::Sync) {
        task.ai_connector_id.reset();
    } else {
        task.collection_id.reset();
    }
    return task;
}

std::vector<SyncTaskStatus> to_tagged_sync_tasks(std::vector<SyncTaskStatus> tasks) {
    for (auto& task : tasks) task = to_tagged_sync_task(std::move(task));
    return tasks;
}

// Nothing is trimmed or encoded, so both parts must arrive ready for use in a URL.
std::string database_link(std::string_view base_url, std::string_view collection_id) {
    std::string url(base_url);
    url.append("/ds/").append(collection_id);
    return url;
}

std::string render_sync_status(const std::vector<SyncTaskStatus>& tasks, std::string_view base_url, const LinkText& link,
                               std::uint64_t now_ms) {
    std::string out;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (i > 0) out.append("\n");
        // One `now_ms` serves the whole report, so ages in different blocks can be compared. An
        // empty task list gives an empty string.
        render_task(out, tasks[i], base_url, link, now_ms);
    }
    return out;
}

// The object goes into a writer the caller owns, so it can be an array element or stand alone.
// Keys appear in the order of the calls below, and each key must be followed by exactly one value.
void write_sync_task(output::JsonWriter& w, const SyncTaskStatus& task) {
    w.begin_object();
    w.key("_tag");
    w.string(records::wire_name(task.capability_type));
    w.key("capabilityKey");
    w.string(task.capability_key);
    w.key("status");
    w.string(task.status);
    w.key("executing");
    w.boolean(task.executing);
    w.key("checks");
    w.begin_array();
    for (const auto& check : task.checks) {
        w.begin_object();
        w.key("slug");
        w.string(check.slug);
        w.key("status");
        w.string(check.status);
        w.key("description");
        w.string(check.description);
        optional_text(w, "error", check.error);
        w.end_object();
    }
    w.end_array();
    optional_number(w, "lastHealthyAt", task.last_healthy_at);
    optional_number(w, "erroringSince", task.erroring_since);
    w.key("disabled");
    w.boolean(task.disabled);
    w.key("schedule");
    records::write<records::Value>(w, task.schedule);  // null when never read
    w.key("stats");
    records::write(w, task.stats);
    optional_number(w, "nextRunAt", task.next_run_at);
    // The last key follows the same type test as "_tag", so a reader can tell from the tag which
    // ID to expect.
    if (task.capability_type == CapabilityType::Sync) {
        optional_text(w, "collectionId", task.collection_id);
    } else {
        optional_text(w, "aiConnectorId", task.ai_connector_id);
    }
    w.end_object();
}

Step<std::string> sync_tasks_json(const std::vector<SyncTaskStatus>& tasks) {
    output::JsonWriter w(output::JsonWriter::Style::Indented);
    w.begin_array();
    for (const auto& task : tasks) write_sync_task(w, task);
    w.end_array();
    // Finishing consumes the writer, so this has to be its last use.
    return std::move(w).finish();
}

std::string sync_status_plain_line(const SyncTaskStatus& task, bool terminal) {
    // A missing check gives an empty string instead of dropping its column, which keeps the later
    // fields in place.
    auto check_status = [&](std::string_view slug) {
        const auto* check = find_check(task, slug);
        return check ? check->status : std::string();
    };
    const auto& source_id = task.capability_type == CapabilityType::Sync ? task.collection_id : task.ai_connector_id;
    std::string next_run;
    // An absent, infinite or NaN time leaves the field empty. "%.0f" avoids an exponent:
    // 1700000000000.0 is written as 1700000000000.
    if (task.next_run_at && std::isfinite(*task.next_run_at)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.0f", *task.next_run_at);
        next_run = buffer;
    }
    // Position is the only thing that identifies a field, as there is no header. Inserting or
    // reordering entries would shift the columns for scripts that read this line.
    const std::string fields[] = {
        task.capability_key,
        task.status,
        task.executing ? "true" : "false",
        check_status("execution"),
        check_status("scheduling"),
        check_status("performance"),
        source_id.value_or(""),
        std::to_string(task.stats.total_upserts_processed),
        std::to_string(task.stats.total_deletes_processed),
        std::to_string(task.stats.consecutive_failure_count),
        next_run,
    };
    std::string line;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        // Tabs go between fields whether or not they are empty, so the line has ten tabs even when
        // the next run is unknown.
        if (i > 0) line += '\t';
        line += output::plain_cell(fields[i], terminal);
    }
    return line;
}

std::vector<SyncDatabaseLink> collect_sync_database_links(std::vector<SyncTaskStatus> tasks, std::string_view base_url) {
    std::vector<SyncDatabaseLink> links;
    for (auto& task : tasks) {
        if (task.capability_type != CapabilityType::Sync || !task.collection_id) continue;
        // The tasks were taken by value, so the key can be moved out; the collection ID is still
        // intact for building the link.
        links.push_back(SyncDatabaseLink{std::move(task.capability_key), database_link(base_url, *task.collection_id)});
    }
    return links;
}

}  // namespace lmr::commands::workers

/*
 * The saved state of a capability is read and shown, or reset, here. A read makes two service
 * calls, the state and then the database link, and only the first can fail the command. The result
 * then goes to standard output as JSON or to standard error as a styled report with a block per
 * task. A reset makes one call and checks both that it was answered and that the answer reports
 * success.
 */
#include <nlohmann/json.hpp>

#include "api/sync_state_calls.hpp"
#include "commands/workers/sync/commands.hpp"
#include "commands/workers/sync/lookups.hpp"
#include "error/report.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "output/time_text.hpp"
#include "output/visible_controls.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::workers {

namespace {

namespace style = output::style;
using output::append_styled;

// An absent time drops the whole line. Labels are padded to 17 columns to match the hand-spaced
// lines below: "Last started:" has 13 characters and gets 4 spaces. The length test keeps the
// unsigned subtraction from wrapping for a longer label.
void time_line(std::string& out, std::string_view label, const std::optional<double>& at, std::uint64_t now_ms) {
    if (!at) return;
    out.append("    ").append(label);
    if (label.size() < 17) out.append(17 - label.size(), ' ');
    out.append(output::format_time_ago(*at, now_ms)).append("\n");
}

void render_state_task(std::string& out, const records::SyncStateGetTask& task, std::uint64_t now_ms) {
    append_styled(out, style::kBold, "Task:");
    out.append(" ").append(output::sanitize_for_terminal(task.key)).append("  ");
    append_styled(out, style::kDimmed, "initialized " + output::format_time_ago(task.initialized_at, now_ms));
    out.append("\n  ");
    append_styled(out, style::kBold, "State (cursor)");
    out.append("\n");
    // When the value gives no text, the heading stands alone with no lines under it.
    if (auto state = records::value_text(task.state.root())) {
        std::string_view rest = *state;
        // The text is split before it is cleaned, so each line gets its own indent and style and
        // the line breaks are not lost. "a\r\nb\n" gives the two lines "a" and "b": the final line
        // feed leaves `rest` empty and adds no blank line, while an empty line in the middle is
        // kept.
        while (!rest.empty()) {
            std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            if (line.ends_with('\r')) line.remove_suffix(1);
            out.append("    ");
            append_styled(out, style::kDimmed, output::sanitize_for_terminal(line));
            out.append("\n");
            // Without this exit, `end + 1` would wrap to 0 on the last line, nothing would be
            // removed and the loop would never end.
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    out.append("  ");
    append_styled(out, style::kBold, "Stats");
    out.append("\n");
    const auto& stats = task.stats;
    time_line(out, "Last started:", stats.last_execution_started_at, now_ms);
    time_line(out, "Last succeeded:", stats.last_succeeded_at, now_ms);
    time_line(out, "Last completed:", stats.last_completed_at, now_ms);
    time_line(out, "Last failed:", stats.last_failed_at, now_ms);
    // The failure line appears only while failures are in a row; a count without a start time
    // reads "since unknown".
    if (stats.consecutive_failure_count != 0) {
        out.append("    Failures:        ").append(std::to_string(stats.consecutive_failure_count));
        out.append(" consecutive (since ");
        out.append(stats.failing_since ? output::format_time_ago(*stats.failing_since, now_ms) : "unknown");
        out.append(")\n");
    }
    // This is tested apart from the count, so a stored error message is still shown when the
    // consecutive count is back at 0.
    if (stats.last_failure_error_message) {
        out.append("    Last error:      ");
        append_styled(out, style::kDimmed, output::sanitize_for_terminal(*stats.last_failure_error_message));
        out.append("\n");
    }
    out.append("    Cycle:           ").append(std::to_string(stats.cycle_upserts_processed)).append(" upserts, ");
    out.append(std::to_string(stats.cycle_deletes_processed)).append(" deletes\n");
    out.append("    Total:           ").append(std::to_string(stats.total_upserts_processed)).append(" upserts, ");
    out.append(std::to_string(stats.total_deletes_processed)).append(" deletes\n");
    out.append("    Pagination:      ").append(std::to_string(stats.consecutive_has_more_count));
    out.append(" consecutive has-more, ").append(std::to_string(stats.consecutive_empty_response_count));
    out.append(" consecutive empty\n");
}

}  // namespace

Result<void> show_sync_state(output::Console& console, const SyncTarget& target, const SyncStateGetArgs& args) {
    auto reply = api::get_sync_state(target.client, target.worker_id, args.key);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The lookup runs after the state has been read, so an unknown worker or a refused request is
    // reported from the first call. A failure here just leaves the link out.
    auto link = fetch_sync_task_database_link(target.client, target.base_url, target.worker_id, args.key);

    if (args.json) {
        // The lock is held for the whole document because the JSON is streamed in pieces, and
        // other output that takes the same lock must not land between them.
        std::lock_guard<std::mutex> hold(console.out.lock());
        return output::stream_json(console.out, output::JsonWriter::Style::Indented, "Failed to serialize sync state",
                                   [&](output::JsonWriter& w) {
                                       w.begin_object();
                                       w.key("databaseLink");
                                       // The key is already written, so a missing link needs an
                                       // explicit null to complete the pair.
                                       if (link) {
                                           w.string(*link);
                                       } else {
                                           w.null();
                                       }
                                       w.key("tasks");
                                       w.begin_array();
                                       for (const auto& task : reply->tasks) records::write_state_task(w, task);
                                       w.end_array();
                                       w.end_object();
                                   });
    }

    std::string text;
    // With no tasks the message is the entire report, and a link that was found is not shown. The
    // JSON form gives an empty "tasks" array instead, and both count as success.
    if (reply->tasks.empty()) {
        text = "No sync tasks found for capability " + output::in_single_quotes(args.key) + ".\n";
    } else {
        if (link) {
            append_styled(text, style::kBold, "Database:");
            text.append(" ");
            append_styled(text, style::kDimmed, output::format_hyperlink(console, output::sanitize_for_terminal(*link), true));
            text.append("\n");
        }
        // The clock is read once, so the ages in all task blocks are measured from the same
        // moment.
        const std::uint64_t now_ms = output::now_epoch_ms();
        for (const auto& task : reply->tasks) render_state_task(text, task, now_ms);
    }
    (void)output::open_styled_stderr(console).write_all(text);
    return {};
}

Result<void> reset_sync_state(output::Console& console, const SyncTarget& target, const SyncStateResetArgs& args) {
    // The first test covers a call that failed, the second a call that was answered with a
    // refusal; the success line is printed only after both pass.
    auto reply = api::reset_sync_state(target.client, target.worker_id, args.key);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // A reset the service says did not happen is a failure, not a success.
    if (!reply->success) return fail(CliError::api_message("Failed to reset sync state"));
    print_success(console, "Reset state for capability " + output::in_single_quotes(args.key));
    return {};
}

}  // namespace lmr::commands::workers

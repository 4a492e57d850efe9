#include <algorithm>
#include <chrono>
#include <thread>

#include "commands/workers/sync/commands.hpp"
#include "commands/workers/sync/lookups.hpp"
#include "commands/workers/sync/report.hpp"
#include "commands/workers/sync/terminal_cursor.hpp"
#include "output/json_print.hpp"
#include "output/line_fit.hpp"
#include "output/mode.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "output/time_text.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::workers {

namespace {

constexpr std::string_view kNoCapabilities = "No sync or ai_connector capabilities found for this worker.\n";

std::string report_text(output::Console& console, const SyncTarget& target,
                        const std::vector<records::SyncTaskStatus>& tasks) {
    auto link = [&](std::string_view url) { return output::format_hyperlink(console, url, true); };
    return render_sync_status(tasks, target.base_url, link, output::now_epoch_ms());
}

// The rows the frame took on the screen: a line wider than the terminal
// wraps onto more than one, and moving up by its line feeds alone would
// leave the rows above on the screen. Counted at the width the frame was
// drawn at; when the width is unknown, a row a line.
std::size_t rows_drawn(const output::Console& console, std::string_view frame) {
    return output::rows_of_lines(frame, console.err.columns().value_or(0));
}

}  // namespace

Result<void> show_sync_status(output::Console& console, const SyncTarget& target, const SyncStatusArgs& args) {
    auto tasks = fetch_sync_statuses(target.client, target.worker_id, args.capability_key);
    if (!tasks) return std::unexpected(std::move(tasks.error()));

    switch (output::output_mode_from_flags(args.json, args.plain, console)) {
        case output::OutputMode::Json: {
            std::lock_guard lock(console.out.lock());
            return output::write_json_text(console.out, sync_tasks_json(*tasks), "Failed to serialize sync status");
        }
        case output::OutputMode::Plain: {
            std::string text;
            for (const auto& task : *tasks) text.append(sync_status_plain_line(task, console.out.is_terminal())).append("\n");
            std::lock_guard lock(console.out.lock());
            return wrap_output_write_error(console.out.write(text));
        }
        case output::OutputMode::Human: break;
    }

    if (tasks->empty()) {
        if (args.capability_key) {
            return fail(CliError::api("No sync or ai_connector tasks found for capability " + output::in_single_quotes(*args.capability_key),
                                      "Check the capability key with `lmr workers capabilities list`."));
        }
        (void)output::open_styled_stderr(console).write_all(kNoCapabilities);
        return {};
    }
    if (args.no_watch || !console.err.is_terminal()) {
        (void)output::open_styled_stderr(console).write_all(report_text(console, target, *tasks));
        return {};
    }
    return watch_sync_status(console, target, args.capability_key, args.interval, std::move(*tasks));
}

Result<void> watch_sync_status(output::Console& console, const SyncTarget& target,
                               const std::optional<std::string>& capability_key, std::uint64_t interval,
                               std::vector<records::SyncTaskStatus> tasks) {
    // Shows the cursor again on every way out, Ctrl+C included.
    HiddenCursor hidden(console);
    const auto pause = std::chrono::seconds(std::min(interval, kMaxWatchIntervalSeconds));
    std::size_t previous_rows = 0;
    for (bool first = true;; first = false) {
        if (!first) {
            auto fresh = fetch_sync_statuses(target.client, target.worker_id, capability_key);
            if (!fresh) return std::unexpected(std::move(fresh.error()));
            tasks = std::move(*fresh);
        }
        std::string frame;
        if (tasks.empty()) {
            frame = kNoCapabilities;
        } else {
            frame = report_text(console, target, tasks);
            frame.append("\n");
            output::append_styled(frame, output::style::kDimmed,
                                  "Polling every " + std::to_string(interval) + "s · press Ctrl+C to exit");
            frame.append("\n");
        }
        // Cursor movements are not colour: they go out as they are, while the
        // frame's styles follow the colour rules of standard error.
        std::string move;
        if (previous_rows > 0) move = "\x1b[" + std::to_string(previous_rows) + "A";
        move += "\x1b[J";
        {
            std::lock_guard lock(console.err.lock());
            (void)console.err.write(move);
        }
        // The width is asked before the frame goes out, so that it is the
        // one the frame is drawn at.
        previous_rows = rows_drawn(console, frame);
        (void)output::open_styled_stderr(console).write_all(frame);
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
}

}  // namespace lmr::commands::workers

#include "commands/apps/workflows/runs/follow.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "api/workflow_calls.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"

namespace lmr::commands::apps {

namespace {

bool is_final_status(std::string_view status) {
    return status == "success" || status == "error" || status == "cancelled";
}

// Whether byte `at` of `text` begins a character (or is its end).
bool on_character_boundary(std::string_view text, std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

std::string attempt_header(std::uint64_t attempt_number, std::string_view attempt_run_id) {
    return "== Attempt " + std::to_string(attempt_number) + " (" + output::sanitize_for_terminal(attempt_run_id) +
           ") ==\n";
}

std::string next_log_chunk(LogFollowState& state, const records::GetWorkflowRunLogsResponse& reply) {
    std::string chunk;
    if (!state.current_attempt || *state.current_attempt != reply.attempt_run_id) {
        if (state.show_headers) {
            if (state.needs_line_feed) chunk += '\n';
            chunk += attempt_header(reply.attempt_number, reply.attempt_run_id);
        }
        state.current_attempt = reply.attempt_run_id;
        state.printed_length = 0;
    }
    std::string_view logs = reply.logs;
    std::size_t from = state.printed_length;
    // A text that shrank or was replaced is printed again from its start.
    if (from > logs.size() || !on_character_boundary(logs, from)) from = 0;
    chunk.append(logs.substr(from));
    state.printed_length = logs.size();
    if (!chunk.empty()) state.needs_line_feed = chunk.back() != '\n';
    return chunk;
}

void sleep_steadily(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

Result<void> follow_run_logs(output::Console& console, const api::ApiClient& client, const std::string& worker_id,
                             const std::string& run_id, bool show_headers, const FollowSleeper& sleep) {
    LogFollowState state;
    state.show_headers = show_headers;
    std::chrono::milliseconds pause = kFirstFollowPause;
    for (;;) {
        // No attempt is named: the service answers for the latest one.
        auto logs = api::get_workflow_run_logs(client, worker_id, run_id);
        if (!logs) return std::unexpected(std::move(logs.error()));
        std::string chunk = next_log_chunk(state, *logs);
        if (!chunk.empty()) {
            // On a terminal the text loses its control characters, as a whole log does.
            std::lock_guard<std::mutex> hold(console.out.lock());
            auto written = console.out.write(output::for_sink(chunk, console.out.is_terminal()));
            if (auto checked = wrap_output_write_error(std::move(written)); !checked) return checked;
            pause = kFirstFollowPause;
        }
        // While the log object still streams the run cannot have ended.
        if (logs->log_object_status != "streaming") {
            auto reply = api::get_workflow_run(client, worker_id, run_id);
            if (!reply) return std::unexpected(std::move(reply.error()));
            const records::WorkflowRun& run = reply->run;
            // The status speaks for these logs only when they are the latest
            // attempt's.
            if (run.latest_attempt_run_id == logs->attempt_run_id) {
                std::string shown_id = output::sanitize_for_terminal(run.run_id);
                if (is_final_status(run.status)) {
                    (void)print_note(console, "Run " + shown_id + " finished with status " + output::sanitize_for_terminal(run.status) + ".");
                    return {};
                }
                if (run.status == "waiting" && !state.waiting_announced) {
                    (void)print_note(console, "Run " + shown_id + " is waiting for input, an event, or a timer; still following.");
                    state.waiting_announced = true;
                }
            }
        }
        sleep(pause);
        pause = std::min(pause * 2, kLongestFollowPause);
    }
}

}  // namespace lmr::commands::apps

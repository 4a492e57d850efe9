// `runs logs --follow`: polls a run's logs and prints only what is new, with
// a header whenever another attempt starts, until the run reaches a final
// status. The pause between polls doubles from 0.5 s up to 5 s while nothing
// changes and starts again at 0.5 s after each poll that printed text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_client.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "records/workflows.hpp"

namespace lmr::commands::apps {

inline constexpr std::chrono::milliseconds kFirstFollowPause{500};
inline constexpr std::chrono::milliseconds kLongestFollowPause{5000};

// "== Attempt <number> (<attempt run ID>) ==" and a line feed.
std::string attempt_header(std::uint64_t attempt_number, std::string_view attempt_run_id);

struct LogFollowState {
    // The attempt whose text was printed last.
    std::optional<std::string> current_attempt;
    // How many bytes of that attempt's text have been printed.
    std::size_t printed_length = 0;
    // The last chunk written did not end in a line feed.
    bool needs_line_feed = false;
    bool show_headers = false;
    bool waiting_announced = false;
};

// The text to print for `reply` now: the part of its log not printed yet
// (all of it when the text became shorter or no longer continues at the
// printed length), after a header when the attempt changed. Updates `state`.
std::string next_log_chunk(LogFollowState& state, const records::GetWorkflowRunLogsResponse& reply);

using FollowSleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_steadily(std::chrono::milliseconds pause);

// Follows the latest attempt of `run_id` until the run ends (whatever its
// final status) or a request or a write fails.
Result<void> follow_run_logs(output::Console& console, const api::ApiClient& client, const std::string& worker_id,
                             const std::string& run_id, bool show_headers, const FollowSleeper& sleep);

}  // namespace lmr::commands::apps

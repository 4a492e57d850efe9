// `lmr apps workflows trigger`: starts a run of a workflow and, with --wait,
// follows it until it ends, stops to wait, or the --timeout deadline passes;
// the outcome becomes the exit code (0, 6, 7 or 8).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_client.hpp"
#include "commands/apps/workflows/workflows.hpp"
#include "commands/shared/wait_clock.hpp"
#include "config/environment.hpp"
#include "records/workflows.hpp"

namespace lmr::commands::apps {

// The value of --timeout: a whole number of seconds with an optional s, m or
// h suffix, from 1 second to 720 hours.
std::expected<std::uint64_t, std::string> parse_wait_timeout_arg(std::string_view text);

// Which run is followed, and where the hints point.
struct WaitTarget {
    std::string worker_id;
    std::string run_id;
    config::Environment environment = config::Environment::Prod;
};

// "`lmr apps workflows runs <subcommand> <run> --worker-id <worker> --env <env>`".
std::string format_run_command_hint(const WaitTarget& target, std::string_view subcommand);

// The end of a wait: the last run record the service sent (if any), and
// success or the error that becomes the exit code.
struct WaitOutcome {
    std::optional<records::WorkflowRun> last_run;
    Result<void> result;
};

// Polls at once, then after pauses of 500 ms doubling up to 10 s, each cut
// to the deadline; a poll still under way at the deadline is abandoned.
WaitOutcome wait_for_workflow_run(const api::ApiClient& client, const WaitTarget& target,
                                  std::optional<SteadyClock::time_point> deadline, const WaitClock& clock);

// The handler with the clock the wait runs on.
Result<void> trigger_workflow(CommandContext& context, const WorkflowTriggerArgs& args, const WaitClock& clock);

}  // namespace lmr::commands::apps

/*
 * Starts a workflow run through the worker's capability call and, when asked, polls it until there
 * is a verdict for the exit code. trigger_workflow drives the sequence: resolve the worker ID,
 * read the input, connect, start the run, cache its ID, then either print at once or hand a
 * WaitTarget to wait_for_workflow_run. The wait returns the last run record together with its
 * success or error, so the record can be printed before the error is passed on. Time in the wait
 * is read and spent only through the WaitClock passed in, and hints in errors are built from the
 * same WaitTarget that is polled.
 */
#include "commands/apps/workflows/trigger.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "api/worker_calls.hpp"
#include "api/workflow_calls.hpp"
#include "commands/api/body_sources.hpp"
#include "commands/apps/steps.hpp"
#include "completions/id_caches.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "records/print.hpp"
#include "records/trigger.hpp"

namespace lmr::commands::apps {

namespace {

using std::chrono::milliseconds;

// In seconds, 2,592,000. The message in parse_wait_timeout_arg states the same limit as "720h", so
// the two must change together.
constexpr std::uint64_t kMaxWaitSeconds = 720ULL * 3600;
constexpr milliseconds kFirstPause{500};
constexpr milliseconds kLongestPause{10'000};
constexpr char kSerializeRunFailure[] = "Failed to serialize workflow run";

// Exit code 8. The status clause appears only if some poll answered; a timeout before the first
// answer gives "Timed out waiting for run <id>." alone.
CliError timeout_error(const WaitTarget& target, const std::optional<records::WorkflowRun>& last_run) {
    std::string message = "Timed out waiting for run " + target.run_id;
    message += last_run ? "; its last reported status was " + last_run->status + "." : std::string(".");
    return CliError::exit(std::move(message), "Check it later with " + format_run_command_hint(target, "get") + ".", 8);
}

// The error is built first because its message reads the status out of last_run, which the return
// statement then moves away.
WaitOutcome timed_out(const WaitTarget& target, std::optional<records::WorkflowRun> last_run) {
    CliError error = timeout_error(target, last_run);
    return {std::move(last_run), fail(std::move(error))};
}

// Stop with success or an exit error, or keep waiting (nothing).
std::optional<Result<void>> outcome_of(const WaitTarget& target, const records::WorkflowRun& run) {
    if (run.status == "success") return Result<void>{};
    // Both are final states, so polling further could not change them; they share exit code 6 and
    // point to the logs.
    if (run.status == "error" || run.status == "cancelled") {
        return fail(CliError::exit("Workflow run " + run.run_id + " finished with status " + run.status + ".",
                                   "See its logs with " + format_run_command_hint(target, "logs") + ".", 6));
    }
    // A waiting run has not ended, but it may need an outside event to go on, so the wait stops
    // here with its own exit code, 7.
    if (run.status == "waiting") {
        return fail(CliError::exit("Workflow run " + run.run_id + " is waiting for input, an event, or a timer.",
                                   "Check it with " + format_run_command_hint(target, "get") + ".", 7));
    }
    // Every other status, including one this code does not know, means poll again. Without a
    // deadline that goes on as long as the service keeps sending it.
    return std::nullopt;
}

// A wait without a deadline never passes it; reaching the exact deadline already counts as passed.
bool passed(const std::optional<SteadyClock::time_point>& deadline, const WaitClock& clock) {
    return deadline && clock.now() >= *deadline;
}

// The lock is held for the whole write, so writers that take the same lock cannot split the line.
// The caller supplies the line feed.
Result<void> write_line(output::Console& console, const std::string& line) {
    std::lock_guard lock(console.out.lock());
    return wrap_output_write_error(console.out.write(line));
}

// The result once no wait follows: the run ID, whatever the status.
Result<void> print_started_run(output::Console& console, output::OutputMode mode, const records::TriggerResult& result) {
    switch (mode) {
        case output::OutputMode::Json:
            return records::print_json(console.out, result, kSerializeRunFailure);
        case output::OutputMode::Plain:
            return write_line(console, output::plain_cell(result.run_id, console.out.is_terminal()) + "\n");
        case output::OutputMode::Human:
            break;
    }
    return write_line(console, "Run ID  " + output::sanitize_for_terminal(result.run_id) + "\n");
}

// The result after a wait: the run ID and the last status known.
Result<void> print_trigger_result(output::Console& console, output::OutputMode mode, const std::string& run_id,
                                  const std::optional<records::WorkflowRun>& last_run) {
    switch (mode) {
        case output::OutputMode::Json: {
            // Held until the whole object is streamed, not per key.
            std::lock_guard lock(console.out.lock());
            return output::stream_json(console.out, output::JsonWriter::Style::Indented, kSerializeRunFailure,
                                       [&](output::JsonWriter& w) {
                                           w.begin_object();
                                           w.key("runId");
                                           w.string(run_id);
                                           w.key("status");
                                           // Both keys are written even if no poll ever answered;
                                           // `status` and `run` are then null, so readers of the
                                           // JSON find the same three keys after every wait.
                                           if (last_run) w.string(last_run->status); else w.null();
                                           w.key("run");
                                           if (last_run) records::write(w, *last_run); else w.null();
                                           w.end_object();
                                       });
        }
        case output::OutputMode::Plain: {
            bool terminal = console.out.is_terminal();
            // The "-" keeps the second column present when no status is known.
            return write_line(console, output::plain_cell(run_id, terminal) + "\t" +
                                           (last_run ? output::plain_cell(last_run->status, terminal) : std::string("-")) + "\n");
        }
        case output::OutputMode::Human:
            break;
    }
    return write_line(console, "Run ID  " + output::sanitize_for_terminal(run_id) + "\nStatus  " +
                                   (last_run ? output::sanitize_for_terminal(last_run->status) : std::string("unknown")) + "\n");
}

}  // namespace

// Splits off the unit, then reads plain digits: "90s" and "90" give 90, "10m" gives 600, "+2h"
// gives 7200. Only one suffix letter is removed, so "5ms" leaves "5m" and fails at the digit
// check.
std::expected<std::uint64_t, std::string> parse_wait_timeout_arg(std::string_view text) {
    auto invalid = [text] {
        return std::unexpected("invalid duration " + output::in_single_quotes(text) +
                               "; use a positive number with an optional s, m, or h suffix");
    };
    std::uint64_t unit = 1;
    std::string_view number = text;
    if (!number.empty()) {
        switch (number.back()) {
            case 'h': unit = 3600; number.remove_suffix(1); break;
            case 'm': unit = 60; number.remove_suffix(1); break;
            case 's': number.remove_suffix(1); break;
            default: break;
        }
    }
    if (number.starts_with('+')) number.remove_prefix(1);
    // Catches the empty text as well as a lone suffix or sign, such as "h" or "+".
    if (number.empty()) return invalid();
    std::uint64_t value = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return invalid();
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + digit against the maximum before computing it, as unsigned arithmetic
        // would wrap silently. A number too big for 64 bits is therefore reported as invalid, not
        // as too long.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return invalid();
        value = value * 10 + digit;
    }
    if (value == 0) return invalid();
    // value * unit > max  <=>  value > max / unit, with no product formed.
    if (value > kMaxWaitSeconds / unit) {
        // The division is exact for all three units: the limit is 720 for h, 43,200 for m and
        // 2,592,000 for s. So "720h" passes and "721h" ends here.
        return std::unexpected("duration " + output::in_single_quotes(text) + " is too long; the maximum is 720h");
    }
    // Cannot overflow, since the check above keeps the product within kMaxWaitSeconds.
    return value * unit;
}

// Worker and environment are spelled out, so the suggested command names the same run whatever app
// config is selected when it is pasted.
std::string format_run_command_hint(const WaitTarget& target, std::string_view subcommand) {
    return "`lmr apps workflows runs " + std::string(subcommand) + " " + target.run_id + " --worker-id " + target.worker_id +
           " --env " + std::string(config::name(target.environment)) + "`";
}

// Each round checks the deadline, polls, judges the status and sleeps. One failed poll ends the
// wait, with no retry in this loop; the record of an earlier poll still goes back to the caller.
WaitOutcome wait_for_workflow_run(const api::ApiClient& client, const WaitTarget& target,
                                  std::optional<SteadyClock::time_point> deadline, const WaitClock& clock) {
    std::optional<records::WorkflowRun> last_run;
    SteadyClock::duration pause = kFirstPause;
    for (;;) {
        // Also checked before the first poll, so a deadline already behind gives a timeout without
        // a request.
        if (passed(deadline, clock)) return timed_out(target, std::move(last_run));
        // The poll may take only the time left: one cut off by the deadline
        // is the timeout, not the poll's failure.
        auto polled = api::get_workflow_run(client, target.worker_id, target.run_id, std::nullopt, deadline);
        if (!polled) {
            if (passed(deadline, clock)) return timed_out(target, std::move(last_run));
            CliError error = std::move(polled.error());
            // The hint is added only where the error can carry one and has none, so advice that
            // came with the poll's own error is kept. The run has started by now, and the user
            // needs its ID to find it again.
            if (error.has_hint_field() && !error.hint()) {
                error = CliError::with_hint_string(std::move(error), "Run " + target.run_id + " was started; check it with " +
                                                                         format_run_command_hint(target, "get") + ".");
            }
            return {std::move(last_run), fail(std::move(error))};
        }
        last_run = std::move(polled->run);
        if (auto outcome = outcome_of(target, *last_run)) return {std::move(last_run), std::move(*outcome)};
        SteadyClock::duration sleep = pause;
        // With 3 s left and a pause of 8 s, it sleeps 3 s, and the check at the top of the loop
        // then reports the timeout. The floor of zero covers a deadline that passed during the
        // poll, which would give a negative duration.
        if (deadline) sleep = std::min(sleep, std::max(SteadyClock::duration::zero(), *deadline - clock.now()));
        clock.sleep(sleep);
        // Doubles the full pause, not the shortened sleep: 0.5, 1, 2, 4, 8, then 10 s from there
        // on. The explicit type is needed because the two arguments are different duration types.
        pause = std::min<SteadyClock::duration>(pause * 2, kLongestPause);
    }
}

// The worker ID and the input are settled before connecting, so a mistake in either fails before a
// run is started. Once run_capability has succeeded, no later error cancels the run.
Result<void> trigger_workflow(CommandContext& context, const WorkflowTriggerArgs& args, const WaitClock& clock) {
    auto worker_id = workers::resolve_worker_id(args.worker_id, context.project_file, workers::kAppsIdSource);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    const api_command::StdinSource stdin_source{context.console.stdin_terminal, context.console.read_stdin};
    auto input = api_command::read_json_input(args.data, stdin_source);
    if (!input) return std::unexpected(std::move(input.error()));
    auto service = workers::connect(context);
    if (!service) return std::unexpected(std::move(service.error()));
    const api::ApiClient& client = service->client;

    // No input at all is sent as an empty JSON object.
    auto reply = api::run_capability(client, *worker_id, args.workflow_key,
                                     input->has_value() ? std::move(**input) : nlohmann::json::object());
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto started = records::read_trigger_result(*reply);
    if (!started) return fail(CliError::json("Failed to parse trigger workflow response", Cause(started.error().message)));
    const EnvVars& env = context.env();
    // Cached before the wait, so the run ID is recorded even if polling fails or the user
    // interrupts it.
    completions::cache_app_id(env, completions::AppsIdKind::WorkflowRunIds, context.environment, *worker_id, started->run_id);

    auto mode = workers::output_mode(context, args.json, args.plain);
    if (!args.wait) return print_started_run(context.console, mode, *started);

    WaitTarget target{*worker_id, started->run_id, context.environment};
    // Counted from after the start call, so a slow start does not use up the user's timeout.
    // Without --timeout there is no deadline.
    auto deadline = args.timeout ? deadline_after(clock.now(), *args.timeout) : std::nullopt;
    WaitOutcome waited = wait_for_workflow_run(client, target, deadline, clock);
    if (waited.last_run) {
        const records::WorkflowRun& run = *waited.last_run;
        // A record that names no attempt of its own stands for the latest one, so both arguments
        // are then equal.
        completions::cache_run_attempt_id(env, context.environment, *worker_id, run.attempt_run_id.value_or(run.latest_attempt_run_id),
                                          run.latest_attempt_run_id);
    }
    // Printed before the verdict is returned, so a failed or timed-out wait still shows the run ID
    // and last status. A failed write replaces the wait's own result.
    if (auto printed = print_trigger_result(context.console, mode, started->run_id, waited.last_run); !printed) return printed;
    return std::move(waited.result);
}

// Supplies the steady clock; `trigger` binds this two-argument form as its handler.
Result<void> run_workflows_trigger(CommandContext& context, const WorkflowTriggerArgs& args) {
    return trigger_workflow(context, args, steady_wait_clock());
}

}  // namespace lmr::commands::apps

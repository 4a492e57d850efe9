/*
 * Starts, inspects, waits for and removes the indexes that speed up a column. A run makes one
 * request, polls until the indexes are ready if asked to, and prints the last reply it received.
 * Waiting rests on a clock passed in by the caller, which supplies both the time and the sleep, so
 * no part of the loop reads real time directly. The deadline is fixed once before the loop and
 * bounds the pauses as well as the polls.
 */
#include "commands/tabrix/columns/optimize.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "api/tabrix_calls.hpp"
#include "commands/tabrix/columns/index_render.hpp"
#include "error/report.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::tabrix {
namespace {

using output::OutputMode;

constexpr auto kPollInterval = std::chrono::seconds(1);
// States in which the wait gives up at once; any other status counts as still under way.
constexpr std::array<std::string_view, 5> kNotProgressing = {"deleting", "drifted", "missing", "failed", "paused"};

bool not_progressing(const records::ColumnOptimization& reply) {
    // One stuck index is enough, since the column is not ready until all its required indexes are.
    return std::ranges::any_of(reply.indexes, [](const auto& index) {
        return std::ranges::find(kNotProgressing, std::string_view(index.status)) != kNotProgressing.end();
    });
}

bool passed(const std::optional<SteadyClock::time_point>& deadline, const WaitClock& clock) {
    // Without a deadline this is false, so such a wait ends only through a ready, stuck or failed
    // reply. Reaching the deadline exactly counts as passed.
    return deadline && clock.now() >= *deadline;
}

Result<void> print_reply(const TabrixServices& services, const records::ColumnOptimization& reply, OutputMode mode) {
    // Held for the whole rendering, so other output that takes the same lock cannot land inside
    // the table.
    std::lock_guard lock(services.console.out.lock());
    return render_column_optimization(services.console.out, reply, mode);
}

}  // namespace

// There are three outcomes: a value when ready, an empty optional when time ran out, and an error
// when a build is stuck or a poll failed. The caller words the timeout message.
Result<std::optional<records::ColumnOptimization>> wait_for_column_optimization(records::ColumnOptimization current,
                                                                                const api::ApiClient& client,
                                                                                std::optional<SteadyClock::time_point> deadline,
                                                                                const WaitClock& clock) {
    for (;;) {
        // Tested before the statuses and the deadline, so a reply that is already ready returns
        // without a sleep or a request, even with a timeout of zero.
        if (current.ready) return std::optional(std::move(current));
        if (not_progressing(current)) {
            std::string inspect = "lmr tabrix columns optimize " + current.table_id + " " + current.column_id;
            return fail(CliError::user(
                "Column optimization is not progressing.",
                "Run `" + inspect + " --dry-run` to inspect status, then `" + inspect + "` to retry failed builds."));
        }
        // The pause ends at the deadline when that comes first.
        SteadyClock::duration pause = kPollInterval;
        // With 0.4 seconds left the pause is 0.4 and not 1. The inner max keeps it from going
        // negative when the deadline has passed.
        if (deadline) pause = std::min(pause, std::max(SteadyClock::duration::zero(), *deadline - clock.now()));
        clock.sleep(pause);
        if (passed(deadline, clock)) return std::nullopt;
        // The poll may take only the time left; a reply cut off by the
        // deadline is the timeout, not the call's failure.
        auto reply = api::get_tabrix_column_optimization(client, current.table_id, current.column_id, deadline);
        if (!reply) {
            if (passed(deadline, clock)) return std::nullopt;
            return fail(std::move(reply.error()));
        }
        current = std::move(*reply);
    }
}

// A dry run reads the current state where a normal run requests the builds; both give the same
// kind of reply, so the rest is shared.
Result<void> run_optimize_column(const OptimizeColumnArgs& args, const TabrixServices& services, const WaitClock& clock) {
    auto reply = args.dry_run ? api::get_tabrix_column_optimization(services.client, args.table_id, args.column_id)
                              : api::optimize_tabrix_column(services.client, args.table_id, args.column_id);
    if (!reply) return fail(std::move(reply.error()));
    if (args.wait) {
        auto waited =
            wait_for_column_optimization(std::move(*reply), services.client, deadline_after(clock.now(), args.timeout), clock);
        if (!waited) return fail(std::move(waited.error()));
        // The outer test caught errors; an empty value inside a successful result is the timeout.
        // It ends the command as a failure with no table printed.
        if (!*waited) {
            return fail(CliError::user("Timed out waiting for column optimization.",
                                       "Background builds continue. Run `lmr tabrix columns optimize " +
                                           output::with_visible_controls(args.table_id) + " " +
                                           output::with_visible_controls(args.column_id) + " --dry-run` to check their status."));
        }
        *reply = std::move(**waited);
    }
    auto mode = output_mode(args.output, services.console);
    if (mode == OutputMode::Human) {
        if (args.dry_run) {
            // A note that cannot be written ends the command here, before the table is tried.
            auto written =
                wrap_output_write_error(print_note(services.console, "Required indexes and current status (no changes made):"));
            if (!written) return written;
        } else {
            // Without --wait the builds may still be running, so the message follows `ready` and
            // does not claim completion.
            print_success(services.console, reply->ready ? "Column optimization is ready."
                                                         : "Column optimization queued. Indexes are not ready yet.");
        }
    }
    return print_reply(services, *reply, mode);
}

Result<void> run_unoptimize_column(const UnoptimizeColumnArgs& args, const TabrixServices& services) {
    auto go_on = confirm_destructive(services, args.yes,
                                     {"Remove optimization indexes for column " + output::with_visible_controls(args.column_id) + "? Column data is preserved.",
                                      "Cannot confirm index removal in a non-interactive environment.",
                                      "Use --yes to remove the optimization indexes without a prompt."});
    if (!go_on) return fail(std::move(go_on.error()));
    // A declined prompt is a normal end: nothing is sent or printed, and the command succeeds. Not
    // being able to ask is the error handled above.
    if (!*go_on) return {};
    auto reply = api::unoptimize_tabrix_column(services.client, args.table_id, args.column_id);
    if (!reply) return fail(std::move(reply.error()));
    auto mode = output_mode(args.output, services.console);
    if (mode == OutputMode::Human)
        print_success(services.console, "Column optimization indexes removed. Column data is unchanged.");
    // The reply is printed in every mode; only the success line is for human output.
    return print_reply(services, *reply, mode);
}

}  // namespace lmr::commands::tabrix

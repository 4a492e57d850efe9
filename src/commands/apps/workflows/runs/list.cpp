// `apps workflows runs list` and `runs attempts`.
#include "api/workflow_calls.hpp"
#include "commands/apps/steps.hpp"
#include "commands/apps/workflows/runs/text.hpp"
#include "commands/apps/workflows/runs/command.hpp"
#include "completions/id_caches.hpp"
#include "output/sanitize.hpp"
#include "records/print.hpp"
#include "error/report.hpp"

namespace lmr::commands::apps {

namespace {

// The cursor comes from the service, so it is cleaned before it reaches the terminal. A failure to
// print the hint is dropped, because the results have been handled by then and the hint is only an
// aid.
void print_cursor_hint(output::Console& console, std::string_view sentence_start, const std::string& cursor) {
    (void)print_note_after_gap(console, std::string(sentence_start) + " Use --cursor " + output::sanitize_for_terminal(cursor) +
                                            " to continue.");
}

}  // namespace

// Fetches one page only; further pages are left to the user, who passes the returned cursor back
// with --cursor. The IDs are cached before printing, so completion gets them even if the write
// fails.
Result<void> run_workflow_runs_list(CommandContext& context, const RunsListArgs& args) {
    auto app = connect_app(context, args.worker_id);
    if (!app) return std::unexpected(std::move(app.error()));
    // Stays empty without --status, which sends no status filter. Otherwise the enum goes back to
    // its name, so Waiting is sent as waiting.
    std::optional<std::string> status;
    if (args.status) status = std::string(status_name(*args.status));
    auto reply = api::list_workflow_runs(app->service.client, app->worker_id, args.workflow_key, std::move(status),
                                         args.page_size, args.cursor);
    if (!reply) return std::unexpected(std::move(reply.error()));
    completions::cache_listed_run_ids(context.env(), context.environment, app->worker_id, reply->runs);
    completions::cache_latest_attempt_ids(context.env(), context.environment, app->worker_id, reply->runs);

    output::Console& console = context.console;
    auto mode = workers::output_mode(context, args.json, args.plain);
    if (mode == output::OutputMode::Json)
        return records::print_json(console.out, *reply, "Failed to serialize workflow runs");
    // Remains empty when human output has no runs to show. The note then stands in for the table,
    // and the write below adds nothing.
    std::string text;
    if (mode == output::OutputMode::Plain) {
        text = plain_workflow_runs(reply->runs, console.out.is_terminal());
    } else if (reply->runs.empty()) {
        (void)print_note(console, "No workflow runs found.");
    } else {
        text = print_workflow_runs(reply->runs);
    }
    // Checked before the hint, so a failed write returns its error without advising the user to
    // continue.
    if (auto written = wrap_output_write_error(console.out.write(text)); !written) return written;
    // Reached in plain as well as human mode, and also after an empty page: a filtered page may
    // hold no runs and still carry a cursor.
    if (reply->next_cursor) print_cursor_hint(console, "More runs may be available.", *reply->next_cursor);
    return {};
}

// Works like the runs list, but plain output returns early, so the cursor hint below belongs to
// human output alone.
Result<void> run_workflow_run_attempts(CommandContext& context, const RunAttemptsArgs& args) {
    auto app = connect_app(context, args.worker_id);
    if (!app) return std::unexpected(std::move(app.error()));
    auto reply =
        api::list_workflow_run_attempts(app->service.client, app->worker_id, args.run_id, args.page_size, args.cursor);
    if (!reply) return std::unexpected(std::move(reply.error()));
    completions::cache_listed_attempt_ids(context.env(), context.environment, app->worker_id, reply->attempts);

    output::Console& console = context.console;
    auto mode = workers::output_mode(context, args.json, args.plain);
    if (mode == output::OutputMode::Json) {
        return records::print_json(console.out, *reply, "Failed to serialize workflow run attempts");
    }
    if (mode == output::OutputMode::Plain) {
        // No cursor hint here: plain output is for scripts.
        return wrap_output_write_error(
            console.out.write(plain_run_attempts(reply->attempts, console.out.is_terminal())));
    }
    // An empty page gets a note instead of a table with only a header. The write happens inside
    // the else condition, so it is not attempted for an empty page.
    if (reply->attempts.empty()) {
        (void)print_note(console, "No attempts found for this run.");
    } else if (auto written = wrap_output_write_error(console.out.write(print_run_attempts(reply->attempts)));
               !written) {
        return written;
    }
    // As in the list, an empty page does not suppress the hint: a cursor alone decides it.
    if (reply->next_cursor) print_cursor_hint(console, "More attempts are available.", *reply->next_cursor);
    return {};
}

}  // namespace lmr::commands::apps

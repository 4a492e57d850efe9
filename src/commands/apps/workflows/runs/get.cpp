// `apps workflows runs get` and `runs logs`.
#include "api/workflow_calls.hpp"
#include "commands/apps/steps.hpp"
#include "commands/apps/workflows/runs/follow.hpp"
#include "commands/apps/workflows/runs/text.hpp"
#include "commands/apps/workflows/runs/command.hpp"
#include "completions/id_caches.hpp"
#include "output/sanitize.hpp"
#include "records/print.hpp"

namespace lmr::commands::apps {

// Reads one run, checks that the reply is for the requested attempt, remembers its attempt IDs for
// completion, then prints. An error at one of the first three steps returns before any output.
Result<void> run_workflow_run_get(CommandContext& context, const RunGetArgs& args) {
    auto app = connect_app(context, args.worker_id);
    if (!app) return std::unexpected(std::move(app.error()));
    auto reply = api::get_workflow_run(app->service.client, app->worker_id, args.run_id, args.attempt);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const records::WorkflowRun& run = reply->run;
    // Must stay ahead of the caching and the printing. If a2 was requested and the reply names a3
    // or no attempt, the command fails here instead of showing another attempt's data as a2.
    if (auto same = check_returned_attempt(args.attempt, run.attempt_run_id); !same) return same;
    // Passes both the attempt shown and the latest one, which differ when --attempt names an older
    // attempt.
    completions::cache_run_attempt_id(context.env(), context.environment, app->worker_id, shown_attempt_run_id(run),
                                      run.latest_attempt_run_id);

    output::Console& console = context.console;
    const std::string& base_url = app->service.credentials.base_url;
    switch (workers::output_mode(context, args.json, args.plain)) {
        case output::OutputMode::Json:
            return records::print_json(console.out, *reply, "Failed to serialize workflow run");
        case output::OutputMode::Plain:
            // The rendered line comes without its final line feed, so it is added here. The human
            // text below already ends its lines itself.
            return wrap_output_write_error(
                console.out.write(render_workflow_run_plain(run, base_url, console.out.is_terminal()) + "\n"));
        case output::OutputMode::Human:
            break;
    }
    return wrap_output_write_error(console.out.write(render_workflow_run(run, base_url, console)));
}

Result<void> run_workflow_run_logs(CommandContext& context, const RunLogsArgs& args) {
    auto app = connect_app(context, args.worker_id);
    if (!app) return std::unexpected(std::move(app.error()));
    output::Console& console = context.console;
    auto mode = workers::output_mode(context, args.json, args.plain);
    // Following leaves before the single request below because it makes its own requests in a
    // loop. It prints attempt headers in human mode only, and does not reach the attempt check or
    // the completion cache.
    if (args.follow) {
        return follow_run_logs(console, app->service.client, app->worker_id, args.run_id,
                               mode == output::OutputMode::Human, sleep_steadily);
    }
    auto reply = api::get_workflow_run_logs(app->service.client, app->worker_id, args.run_id, args.attempt);
    if (!reply) return std::unexpected(std::move(reply.error()));
    if (auto same = check_returned_attempt(args.attempt, reply->attempt_run_id); !same) return same;
    completions::cache_app_id(context.env(), completions::AppsIdKind::WorkflowAttemptRunIds, context.environment,
                              app->worker_id, reply->attempt_run_id);

    // JSON is built from the reply itself, before the log text is cleaned for a terminal.
    if (mode == output::OutputMode::Json) return records::print_json(console.out, *reply, "Failed to serialize workflow run logs");
    // The log text goes to a file or pipe byte for byte, as the worker wrote
    // it; a terminal gets it without its control characters.
    std::string logs = output::for_sink(reply->logs, console.out.is_terminal());
    // No line feed is added, so a log that ends in the middle of a line is written that way.
    if (mode == output::OutputMode::Plain) return wrap_output_write_error(console.out.write(logs));
    // The header is the one follow_run_logs prints, so a single read and a followed one look
    // alike.
    return wrap_output_write_error(console.out.write(attempt_header(reply->attempt_number, reply->attempt_run_id) + logs));
}

}  // namespace lmr::commands::apps

// `workers runs list` and `workers runs logs`.
#include "api/worker_calls.hpp"
#include "commands/workers/runs/command.hpp"
#include "commands/workers/steps.hpp"
#include "error/report.hpp"
#include "ids/ids.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/table.hpp"
#include "records/print.hpp"

namespace lmr::commands::workers {

namespace {

// An absent text and an empty one both become a dash, so the optional columns never show a blank
// cell.
std::string or_dash(const std::optional<std::string>& text) { return text && !text->empty() ? *text : "-"; }

}  // namespace

// Resolves the worker before connecting, so a missing or malformed ID is reported before
// credentials are looked up. One call fetches one page; the user gets the next by passing back the
// cursor printed at the end.
Result<void> run_workers_runs_list(CommandContext& context, const RunsListArgs& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto reply = api::list_runs(connection->client, *worker_id, args.page_size, args.cursor);
    if (!reply) return std::unexpected(std::move(reply.error()));

    output::Console& console = context.console;
    auto mode = output_mode(context, args.json, args.plain);
    // JSON leaves before the empty check, so a page without runs still prints the reply instead of
    // nothing.
    if (mode == output::OutputMode::Json) return records::print_json(console.out, *reply, "Failed to serialize runs");
    if (reply->runs.empty()) {
        // Plain mode stays silent on an empty page, without even a header row, and the command
        // still succeeds.
        if (mode == output::OutputMode::Human) (void)print_note(console, "No runs found for this worker.");
        return {};
    }
    // A failed run stands out in red where standard output has colour.
    bool colour = output::colour_enabled(console, false);
    output::Table table({"RUN ID", "NAME", "ACTOR", "EXIT CODE", "STARTED AT", "ENDED AT"});
    table.measure_in_characters();
    for (const auto& run : reply->runs) {
        // A run without an exit code does not count as failed: its cell shows a dash and its row
        // keeps the default colour. Code 0 is shown as 0 in the default colour, code 1 as 1 in red
        // when colour is on.
        bool failed = run.exit_code && *run.exit_code != 0;
        table.add_row({run.run_id, run.name, or_dash(run.actor_name),
                       run.exit_code ? std::to_string(*run.exit_code) : "-", run.started_at, or_dash(run.ended_at)},
                      failed && colour ? output::style::kRed : std::string_view());
    }
    // A failed table write is returned, but the result of the note below is dropped: once the rows
    // are out, a lost hint does not fail the command.
    if (auto printed = table.print(console.out, mode); !printed) return printed;
    if (reply->next_cursor) {
        (void)print_note_after_gap(console, "More runs available. Use --cursor " +
                                                output::sanitize_for_terminal(*reply->next_cursor) + " to continue.");
    }
    return {};
}

Result<void> run_workers_runs_logs(CommandContext& context, const RunsLogsArgs& args) {
    // The run ID is checked before anything is looked up.
    if (auto valid = ids::validate_run_id(args.run_id); !valid) return valid;
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto reply = api::get_run_logs(connection->client, *worker_id, args.run_id);
    if (!reply) return std::unexpected(std::move(reply.error()));

    output::Console& console = context.console;
    if (output_mode(context, args.json, args.plain) == output::OutputMode::Json) {
        return records::print_json(console.out, *reply, "Failed to serialize run logs");
    }
    // Human and Plain share this path; what for_sink does with the logs depends on whether
    // standard output is a terminal, not on the mode.
    return wrap_output_write_error(console.out.write(output::for_sink(reply->logs, console.out.is_terminal())));
}

}  // namespace lmr::commands::workers

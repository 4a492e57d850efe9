// `workers list` and `workers get`.
#include "api/worker_calls.hpp"
#include "commands/workers/basic.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/worker_output.hpp"
#include "error/report.hpp"
#include "output/table.hpp"
#include "records/print.hpp"

namespace lmr::commands::workers {

// Fetches the list first and settles the output mode afterwards, so an error from connecting or
// from the service is returned before anything is written to standard output here.
Result<void> run_workers_list(CommandContext& context, const ListArgs& args) {
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto reply = api::list_workers(connection->client);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const auto& workers = reply->workers;

    output::Console& console = context.console;
    auto mode = output_mode(context, args.json, args.plain);
    // Must stay ahead of the empty check: with no workers, JSON mode still prints the serialized
    // empty list instead of nothing.
    if (mode == output::OutputMode::Json) return records::print_json(console.out, workers, "Failed to serialize workers");
    if (workers.empty()) {
        // An empty list is a success. Human mode gets a note, while plain mode prints nothing at
        // all, so a script reading lines sees zero rows.
        if (mode == output::OutputMode::Human) (void)print_note(console, "No workers found in this workspace.");
        return {};
    }
    output::Table table({"ID", "NAME", "CREATED", "UPDATED", "UPDATED BY"});
    table.measure_in_characters();
    for (const auto& w : workers) table.add_row({w.worker_id, w.name, w.created_at, w.updated_at, updated_by_text(w)});
    return table.print(console.out, mode);
}

// Resolves the worker ID before connecting, so a missing ID is reported without connect() being
// called.
Result<void> run_workers_get(CommandContext& context, const GetArgs& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto reply = api::get_worker(connection->client, *worker_id);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // A reference into `reply`, which therefore has to live until the printing below is done.
    const records::Worker& w = reply->worker;

    output::Console& console = context.console;
    auto mode = output_mode(context, args.json, args.plain);
    if (mode == output::OutputMode::Json) return records::print_json(console.out, w, "Failed to serialize worker");
    if (mode == output::OutputMode::Plain) {
        // Plain output carries no labels, so position alone tells the values apart. They are the
        // same six values, in the same order, as the labelled lines below; changing the order
        // changes what a script reads.
        return print_plain_line(console, {w.worker_id, w.name, w.space_id, w.created_at, w.updated_at, updated_by_text(w)});
    }
    return print_labelled_lines(console,
                                {{"ID", w.worker_id},
                                 {"Name", w.name},
                                 {"Space ID", w.space_id},
                                 {"Created at", w.created_at},
                                 {"Updated at", w.updated_at},
                                 {"Updated by", updated_by_text(w)}},
                                13);
}

}  // namespace lmr::commands::workers

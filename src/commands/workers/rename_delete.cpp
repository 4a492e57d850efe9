// `workers rename` and `workers delete`.
#include "api/worker_calls.hpp"
#include "commands/workers/basic.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/worker_output.hpp"
#include "error/report.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "records/print.hpp"

namespace lmr::commands::workers {

// Renames the worker, then reports from the service's reply and not from args.name, so the output
// shows the name as the service returned it.
Result<void> run_workers_rename(CommandContext& context, const RenameArgs& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto reply = api::rename_worker(connection->client, *worker_id, args.name);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const records::Worker& w = reply->worker;

    output::Console& console = context.console;
    switch (output_mode(context, args.json, args.plain)) {
        case output::OutputMode::Json:
            return records::print_json(console.out, w, "Failed to serialize worker");
        case output::OutputMode::Plain:
            // The first five values that run_workers_get prints in plain mode, in the same order;
            // that command adds who made the update as a sixth.
            return print_plain_line(console, {w.worker_id, w.name, w.space_id, w.created_at, w.updated_at});
        case output::OutputMode::Human:
            print_success(console, "Worker renamed to '" + output::sanitize_for_terminal(w.name) + "'");
            return {};
    }
    return {};
}

// Deletes only after the ID is resolved, the connection is set up and the change is confirmed. The
// output mode is read once the deletion has succeeded.
Result<void> run_workers_delete(CommandContext& context, const DeleteArgs& args) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    // Credentials first, so that a missing token fails before the question.
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    // The question names the resolved ID, the same one that is passed to delete_worker, so the
    // user agrees to exactly what will be deleted.
    auto go_on = confirm_change(context, args.yes, "Delete worker " + *worker_id + "?");
    if (!go_on) return std::unexpected(std::move(go_on.error()));
    // An answer of no ends in success, with nothing deleted and nothing printed here.
    if (!*go_on) return {};
    // The failed result is returned as it is, because both functions return Result<void>. Success
    // carries no record, so the output below is built from the ID.
    if (auto deleted = api::delete_worker(connection->client, *worker_id); !deleted) return deleted;

    output::Console& console = context.console;
    switch (output_mode(context, args.json, args.plain)) {
        case output::OutputMode::Json:
            // The double braces make an object with one key, {"worker_id": "..."}. With single
            // braces the JSON library would build an array of two strings.
            return output::print_json_value(console, nlohmann::json{{"worker_id", *worker_id}},
                                            "Failed to serialize response");
        case output::OutputMode::Plain:
            // Plain mode repeats the ID alone on a line, so that a script can tell which worker is
            // gone.
            return wrap_output_write_error(console.out.write(*worker_id + "\n"));
        case output::OutputMode::Human:
            print_success(console, "Worker deleted");
            return {};
    }
    return {};
}

}  // namespace lmr::commands::workers

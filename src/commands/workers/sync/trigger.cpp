// `workers sync trigger KEY`: a run now, outside the schedule; with
// `--preview` one page fetched and written nowhere (shown in the pager);
// with `--local` the run on this machine. The hidden `dry-run` and
// `force-run` are the preview and the forced run under their old names.
#include <nlohmann/json.hpp>

#include "api/sync_run_calls.hpp"
#include "commands/workers/exec/local_run.hpp"
#include "commands/workers/pager.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/sync/commands.hpp"
#include "commands/workers/sync/handlers.hpp"
#include "commands/workers/sync/lookups.hpp"
#include "error/report.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "output/visible_controls.hpp"
#include "records/print.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::workers {

namespace {

// The `--context` value; null without one.
Result<nlohmann::json> context_value(const std::optional<std::string>& text) {
    // Without the option the value is a JSON null, which goes on as the cursor of a preview or the
    // input of a local run.
    if (!text) return nlohmann::json();
    auto value = records::read_value(*text);
    if (!value) return fail(CliError::json("Invalid JSON in --context", Cause(value.error().message)));
    return std::move(*value);
}

// Every object indented, one empty line between two.
std::string preview_pages(const std::vector<records::SyncDryRunObject>& objects) {
    std::string text;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Each object ends its own line, so one more break before all but the first makes the
        // empty line between them.
        if (i > 0) text += '\n';
        if (auto json = records::write_pretty(objects[i])) text += *json;
        text += '\n';
    }
    return text;
}

// Asks for one page, then splits by mode: JSON and plain write the page as JSON and return, while
// the human view writes a summary, then the notes, then the objects.
Result<void> show_preview(CommandContext& context, const SyncTarget& target, const SyncTriggerArgs& args,
                          output::OutputMode mode) {
    // Parsed first, so that malformed JSON ends the command before a request is made.
    auto cursor = context_value(args.context);
    if (!cursor) return std::unexpected(std::move(cursor.error()));
    auto reply = api::dry_run_sync(target.client, target.worker_id, args.key, std::move(*cursor));
    if (!reply) return std::unexpected(std::move(reply.error()));
    const records::SyncDryRunResponse& page = reply->result;
    output::Console& console = context.console;
    if (mode == output::OutputMode::Json) return records::print_json(console.out, page, "Failed to format response");
    if (mode == output::OutputMode::Plain) {
        // The guard lives until the return value is computed, so the whole write happens under the
        // output lock.
        std::lock_guard<std::mutex> hold(console.out.lock());
        return output::write_json_text(console.out, records::write_compact(page), "Failed to format response");
    }

    print_success(console, "Preview for " + output::in_single_quotes(args.key) + ": " + std::to_string(page.objects.size()) +
                               " object(s) fetched, done: " + (page.done ? "yes" : "no"));
    output::StyledStderr err = output::open_styled_stderr(console);
    std::string notes;
    if (page.collection_id) {
        output::append_styled(notes, output::style::kDimmed, "database: ");
        notes.append(output::sanitize_for_terminal(*page.collection_id)).append("\n");
    }
    // A finished page needs no hint. Otherwise the next context is printed as compact JSON in
    // single quotes, for example --context '{"page":2}', which is the form context_value reads
    // back.
    if (!page.done) {
        output::append_styled(notes, output::style::kDimmed, "hint:");
        notes.append(" pass --context '");
        if (auto next = records::compact_value_text(page.next_context.root())) notes.append(output::sanitize_for_terminal(*next));
        notes.append("' to fetch the next page\n");
    }
    (void)err.write_all(notes);
    // With no objects the pager is not opened; the summary has already given the count as 0.
    if (!page.objects.empty()) page_output(context, preview_pages(page.objects));
    return {};
}

Result<void> force_run(output::Console& console, const SyncTarget& target, const std::string& key, output::OutputMode mode) {
    auto reply = api::force_run_sync(target.client, target.worker_id, key);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // A run the service says it did not start is a failure, not a success.
    if (!reply->success) return fail(CliError::api_message("Failed to trigger sync"));
    // Asked for only after the run is accepted. A missing link does not fail the command: it
    // becomes null in JSON, and the human view leaves its line out.
    auto link = fetch_sync_task_database_link(target.client, target.base_url, target.worker_id, key);
    switch (mode) {
        case output::OutputMode::Json: {
            // Each inner pair starts with a string, so nlohmann::json builds an object, not an
            // array. The triggered field can be a constant, since a run that did not start has
            // returned above.
            nlohmann::json body{{"databaseLink", link ? nlohmann::json(*link) : nlohmann::json()}, {"key", key}, {"triggered", true}};
            return output::print_json_value(console, body, "Failed to serialize response");
        }
        case output::OutputMode::Plain: {
            std::lock_guard<std::mutex> hold(console.out.lock());
            return wrap_output_write_error(console.out.write(key + "\n"));
        }
        case output::OutputMode::Human: break;
    }
    print_success(console, "Triggered capability " + output::in_single_quotes(key));
    if (link) print_database_link(console, *link);
    return {};
}

}  // namespace

// A local run branches off before a worker ID is resolved or connect is called, so local wins if
// preview is set too. The other path needs both and ends in show_preview or force_run.
Result<void> run_workers_sync_trigger(CommandContext& context, const SyncTriggerArgs& args) {
    if (args.local) {
        auto input = context_value(args.context);
        if (!input) return std::unexpected(std::move(input.error()));
        return run_capability_locally(context, {args.key, std::move(*input), args.dotenv, args.no_dotenv});
    }
    // Comes before the connection, so an unresolved worker ID is reported ahead of a connection
    // error.
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    SyncTarget target{connection->client, std::move(*worker_id), connection->credentials.base_url};
    auto mode = output_mode(context, args.json, args.plain);
    if (args.preview) return show_preview(context, target, args, mode);
    return force_run(context.console, target, args.key, mode);
}

// Takes the same path with preview set; fields not named here, such as json and plain, keep their
// defaults.
Result<void> run_workers_sync_dry_run(CommandContext& context, const SyncDryRunArgs& args) {
    return run_workers_sync_trigger(context, {.key = args.key, .worker_id = args.worker_id, .preview = true, .context = args.context});
}

// Here preview and local stay at their defaults, which leads to force_run; no context is passed
// on.
Result<void> run_workers_sync_force_run(CommandContext& context, const SyncForceRunArgs& args) {
    return run_workers_sync_trigger(context, {.key = args.key, .worker_id = args.worker_id});
}

}  // namespace lmr::commands::workers

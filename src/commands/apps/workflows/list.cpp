// `apps workflows list` and `apps workflows get`: the workflows the app's
// worker declares, read from its capabilities.
#include <map>
#include <mutex>

#include "api/worker_calls.hpp"
#include "commands/apps/steps.hpp"
#include "commands/apps/workflows/workflow_output.hpp"
#include "commands/apps/workflows/workflows.hpp"
#include "completions/id_caches.hpp"
#include "error/report.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "records/record.hpp"

namespace lmr::commands::apps {

namespace {

using output::OutputMode;

// Both commands read through here, so `get` also fetches the complete list and picks its entry
// afterwards. The capabilities are moved out of the reply, which is not used again.
Result<std::vector<WorkflowEntry>> fetch_workflows(const AppConnection& app) {
    auto reply = api::list_capabilities(app.service.client, app.worker_id);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return workflow_entries(std::move(reply->capabilities));
}

// `key`, then `paused` for the list, then the summary's own members.
void write_entry(output::JsonWriter& w, const WorkflowEntry& entry, bool with_paused) {
    w.begin_object();
    w.key("key");
    w.string(entry.key);
    if (with_paused) {
        w.key("paused");
        w.boolean(entry.paused());
    }
    // Writes into the object already open, so the summary's members stand beside `key` and are not
    // nested under a name of their own.
    records::write_members(w, entry.summary);
    w.end_object();
}

// Types "a" and "b" give "a,b", with no trailing comma; an entry without triggers gives an empty
// string.
std::string joined_triggers(const WorkflowEntry& entry) {
    std::string joined;
    for (const auto& type : entry.summary.trigger_types) {
        if (!joined.empty()) joined += ',';
        joined += type;
    }
    return joined;
}

// The plain cells of an entry: key, name, triggers, manual[, paused].
std::string plain_line(const WorkflowEntry& entry, bool with_paused, bool terminal) {
    // Tabs separate the cells, and the texts that come from the worker pass through plain_cell
    // first. `paused` goes last so that the first four columns mean the same in `list` and `get`.
    std::string line = output::plain_cell(entry.key, terminal) + "\t" + output::plain_cell(entry.summary.name, terminal) + "\t" +
                       output::plain_cell(joined_triggers(entry), terminal) + "\t" + (entry.manual() ? "true" : "false");
    if (with_paused) line += entry.paused() ? "\ttrue" : "\tfalse";
    return line + "\n";
}

Result<void> write_out(output::Console& console, const std::string& text) {
    // Nothing to write is a success and leaves the lock untouched; an empty plain list therefore
    // prints nothing, not even a newline.
    if (text.empty()) return {};
    std::lock_guard lock(console.out.lock());
    return wrap_output_write_error(console.out.write(text));
}

}  // namespace

Result<void> run_workflows_list(CommandContext& context, const WorkflowListArgs& args) {
    auto app = connect_app(context, args.worker_id);
    if (!app) return std::unexpected(std::move(app.error()));
    auto entries = fetch_workflows(*app);
    if (!entries) return std::unexpected(std::move(entries.error()));

    std::vector<std::pair<std::string, records::WorkflowCapabilitySummary>> cached;
    for (const auto& entry : *entries) cached.emplace_back(entry.key, entry.summary);
    // Cached before anything is printed, so completion gets the keys in each output mode, even if
    // the write then fails. The worker ID is the resolved one, which may have come from the
    // project file.
    completions::cache_workflow_keys_from_list(context.env(), context.environment, app->worker_id, cached);

    output::Console& console = context.console;
    // An empty list looks different in each mode: JSON gives an empty array, plain gives no
    // output, and the human form prints a note. Scripts can therefore parse the first two without
    // a special case.
    switch (workers::output_mode(context, args.json, args.plain)) {
        case OutputMode::Json: {
            // Held over the whole stream, because the array is written piece by piece and other
            // output must not land between its entries.
            std::lock_guard lock(console.out.lock());
            return output::stream_json(console.out, output::JsonWriter::Style::Indented, "Failed to serialize workflows",
                                       [&](output::JsonWriter& w) {
                                           w.begin_array();
                                           for (const auto& entry : *entries) write_entry(w, entry, true);
                                           w.end_array();
                                       });
        }
        case OutputMode::Plain: {
            std::string lines;
            for (const auto& entry : *entries) lines += plain_line(entry, true, console.out.is_terminal());
            return write_out(console, lines);
        }
        case OutputMode::Human:
            break;
    }
    if (entries->empty()) return wrap_output_write_error(print_note(console, "No workflows found for this app."));
    return write_out(console, print_workflows(*entries));
}

Result<void> run_workflows_get(CommandContext& context, const WorkflowKeyArgs& args) {
    auto app = connect_app(context, args.worker_id);
    if (!app) return std::unexpected(std::move(app.error()));
    auto entries = fetch_workflows(*app);
    if (!entries) return std::unexpected(std::move(entries.error()));

    std::map<std::string, records::WorkflowCapabilitySummary> cached;
    // emplace ignores a key that is already present, so of two entries with the same key the first
    // is cached, the same one the search below finds.
    for (const auto& entry : *entries) cached.emplace(entry.key, entry.summary);
    // Comes before the lookup, so even a mistyped key leaves the completion cache filled with the
    // keys that do exist.
    completions::cache_workflow_keys_from_get(context.env(), context.environment, app->worker_id, cached);

    // Compares the whole key exactly, with no prefix or case folding. `found` points into
    // `entries`, which must stay unchanged until the output is done.
    auto found = std::ranges::find(*entries, args.workflow_key, &WorkflowEntry::key);
    if (found == entries->end()) {
        // An unknown key is a usage error and returns before any output, so stdout stays empty in
        // JSON mode too.
        return fail(CliError::with_hint(CliError::usage("No workflow " + output::in_single_quotes(args.workflow_key) + " found for this app."),
                                        "Run `lmr apps workflows list` to see deployed workflow keys."));
    }
    output::Console& console = context.console;
    switch (workers::output_mode(context, args.json, args.plain)) {
        case OutputMode::Json: {
            std::lock_guard lock(console.out.lock());
            return output::stream_json(console.out, output::JsonWriter::Style::Indented, "Failed to serialize workflow",
                                       [&](output::JsonWriter& w) { write_entry(w, *found, false); });
        }
        case OutputMode::Plain:
            // Passing false leaves out `paused`, as the JSON form above does, so the line has four
            // cells where the list has five.
            return write_out(console, plain_line(*found, false, console.out.is_terminal()));
        case OutputMode::Human:
            break;
    }
    return write_out(console, print_workflow(*found));
}

}  // namespace lmr::commands::apps

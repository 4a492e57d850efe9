/*
 * Pause and resume are one routine called with opposite flags. It sends the switch to the service,
 * looks up the database link after a resume, then reports in the output mode the flags select.
 * Human output ends with the link line, which other commands can print through the same helper.
 */
#include <nlohmann/json.hpp>

#include "api/worker_calls.hpp"
#include "commands/workers/sync/commands.hpp"
#include "commands/workers/sync/lookups.hpp"
#include "error/report.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::workers {

namespace {

Result<void> set_sync_paused(output::Console& console, const SyncTarget& target, const SyncKeyArgs& args, bool paused) {
    // An AI connector is switched with the type "sync" too: the service
    // treats every syncable capability alike here.
    auto updated = api::update_capability_disabled(target.client, target.worker_id, args.key, "sync", paused);
    if (!updated) return std::unexpected(std::move(updated.error()));
    std::optional<std::string> link;
    // The switch has already taken effect by now, so a failed lookup leaves `link` empty and the
    // resume still succeeds.
    if (!paused) link = fetch_sync_task_database_link(target.client, target.base_url, target.worker_id, args.key);

    switch (output::output_mode_from_flags(args.json, args.plain, console)) {
        case output::OutputMode::Json: {
            nlohmann::json body{{"key", args.key}, {"paused", paused}};
            // The member exists only after a resume, as text or null: a resume without a link
            // gives "paused": false and "databaseLink": null, while a pause has no "databaseLink"
            // at all.
            if (!paused) body["databaseLink"] = link ? nlohmann::json(*link) : nlohmann::json();
            return output::print_json_value(console, body, "Failed to serialize response");
        }
        case output::OutputMode::Plain: {
            std::lock_guard lock(console.out.lock());
            // Plain output is the bare key for both directions, and the link is left out even when
            // one was found.
            return wrap_output_write_error(console.out.write(args.key + "\n"));
        }
        case output::OutputMode::Human: break;
    }
    print_success(console, (paused ? "Paused sync " : "Resumed sync ") + output::in_single_quotes(args.key));
    if (link) print_database_link(console, *link);
    return {};
}

}  // namespace

void print_database_link(output::Console& console, std::string_view link) {
    std::string line;
    // The link is cleaned before it is wrapped, because cleaning the finished hyperlink would also
    // strip the control sequences that make it clickable.
    output::append_styled(line, output::style::kDimmed,
                          "database: " + output::format_hyperlink(console, output::sanitize_for_terminal(link), true));
    line += '\n';
    (void)output::open_styled_stderr(console).write_all(line);
}

Result<void> pause_sync(output::Console& console, const SyncTarget& target, const SyncKeyArgs& args) {
    return set_sync_paused(console, target, args, true);
}

Result<void> resume_sync(output::Console& console, const SyncTarget& target, const SyncKeyArgs& args) {
    return set_sync_paused(console, target, args, false);
}

}  // namespace lmr::commands::workers

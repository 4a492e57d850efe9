// `apps workflows pause` and `resume`: the workflow capability's disabled
// state set on the service, without reading it first.
#include <mutex>

#include "api/worker_calls.hpp"
#include "commands/apps/steps.hpp"
#include "commands/apps/workflows/workflows.hpp"
#include "error/report.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::apps {

// Serves both directions: paused goes to the service as the new disabled state, so true pauses the
// workflow and false resumes it. A failed connection or update returns its error before anything
// is printed.
Result<void> run_workflow_pause_command(CommandContext& context, const WorkflowKeyArgs& args, bool paused) {
    auto app = connect_app(context, args.worker_id);
    if (!app) return std::unexpected(std::move(app.error()));
    auto updated = api::update_capability_disabled(app->service.client, app->worker_id, args.workflow_key, "workflow", paused);
    if (!updated) return std::unexpected(std::move(updated.error()));

    output::Console& console = context.console;
    switch (workers::output_mode(context, args.json, args.plain)) {
        case output::OutputMode::Json: {
            // Held until the whole object is written, so that another writer taking the same lock
            // cannot print in the middle of it.
            std::lock_guard lock(console.out.lock());
            return output::stream_json(console.out, output::JsonWriter::Style::Indented, "Failed to serialize workflow pause state",
                                       [&](output::JsonWriter& w) {
                                           w.begin_object();
                                           w.key("key");
                                           w.string(args.workflow_key);
                                           // This is the value that was requested, not one read
                                           // back from the reply. Pausing the key daily gives
                                           // daily under key and true under paused.
                                           w.key("paused");
                                           w.boolean(paused);
                                           w.end_object();
                                       });
        }
        case output::OutputMode::Plain: {
            std::lock_guard lock(console.out.lock());
            // Only the key is printed, so plain output is the same line for a pause and a resume.
            return wrap_output_write_error(console.out.write(output::plain_cell(args.workflow_key, console.out.is_terminal()) + "\n"));
        }
        case output::OutputMode::Human:
            break;
    }
    print_success(console, std::string(paused ? "Paused" : "Resumed") + " workflow " + output::in_single_quotes(args.workflow_key));
    return {};
}

}  // namespace lmr::commands::apps

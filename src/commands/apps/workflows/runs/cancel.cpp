// `apps workflows runs cancel`.
#include "api/workflow_calls.hpp"
#include "commands/apps/steps.hpp"
#include "commands/apps/workflows/runs/text.hpp"
#include "commands/apps/workflows/runs/command.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "records/print.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::apps {

namespace {

// True to go on. Asked on the terminal only; elsewhere --yes is needed.
Result<bool> confirm_run_cancel(CommandContext& context, const std::string& run_id) {
    // Without a terminal there is nobody to answer, so the command fails with a hint to pass --yes
    // instead of waiting on input.
    if (!workers::is_interactive(context)) {
        return fail(CliError::user("Cancelling workflow run " + output::with_visible_controls(run_id) + " requires confirmation.",
                                   "Use --yes to cancel without confirmation in a "
                                   "non-interactive environment."));
    }
    return wrap_confirmation_read_error(context.confirm({"Cancel workflow run " + output::with_visible_controls(run_id) + "?", false}));
}

}  // namespace

Result<void> run_workflow_run_cancel(CommandContext& context, const RunCancelArgs& args) {
    // The worker and the credentials are resolved before the question, so
    // that a missing one is reported without asking first.
    auto app = connect_app(context, args.worker_id);
    if (!app) return std::unexpected(std::move(app.error()));
    // With --yes the question and its terminal check are both skipped, which is what lets the
    // command run in scripts.
    if (!args.yes) {
        auto confirmed = confirm_run_cancel(context, args.run_id);
        if (!confirmed) return std::unexpected(std::move(confirmed.error()));
        // A declined question ends the command successfully, and no cancel request is sent.
        if (!*confirmed) return {};
    }
    // From here on the output relies on the reply alone, since the run may have finished before
    // the request reached the service.
    auto reply = api::cancel_workflow_run(app->service.client, app->worker_id, args.run_id);
    if (!reply) return std::unexpected(std::move(reply.error()));

    output::Console& console = context.console;
    switch (workers::output_mode(context, args.json, args.plain)) {
        case output::OutputMode::Json:
            return records::print_json(console.out, *reply, "Failed to serialize cancelled workflow run");
        case output::OutputMode::Plain: {
            bool terminal = console.out.is_terminal();
            // The status is the one the service returned, not a fixed word: run r1 prints r1, a
            // tab and cancelled, but a run that had already succeeded prints its own final status.
            return wrap_output_write_error(console.out.write(output::plain_cell(reply->run.run_id, terminal) + "\t" +
                                                             output::plain_cell(reply->run.status, terminal) + "\n"));
        }
        case output::OutputMode::Human:
            break;
    }
    // A run that had already finished is not an error: the command still succeeds, and only the
    // human message changes from a success to a warning. JSON and plain output returned above
    // without it.
    if (reply->already_finished) {
        print_warning(console, describe_cancel_outcome(*reply));
    } else {
        print_success(console, describe_cancel_outcome(*reply));
    }
    return {};
}

}  // namespace lmr::commands::apps

/*
 * Declares the command tree under `apps workflows`. A small builder for each subcommand ties its
 * arguments to fields of an args struct through member pointers and attaches the handler through
 * apps_handler. build_apps_workflows_subcommands adds them all to the parent and nests the runs
 * group, which fills in its own subcommands. Options that several commands share come from
 * helpers, so their names, help and parsing stay the same everywhere.
 */
#include "commands/apps/workflows/workflows.hpp"

#include "commands/apps/steps.hpp"
#include "commands/apps/workflows/runs/command.hpp"
#include "commands/apps/workflows/trigger.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/output_flags.hpp"
#include "completions/completers.hpp"
#include "ids/value_parsers.hpp"

namespace lmr::commands::apps {

namespace {

using completions::AppsIdKind;

// The option is not marked required because the handlers can fall back to the selected app config.
constexpr char kWorkerIdHelp[] = "Worker ID (reads from the selected app config if omitted)";

constexpr char kGetHelpEnding[] = "Human output lists the manual input fields; use --json for the raw JSON Schema.";
constexpr char kPauseHelpEnding[] =
    "Pausing blocks new runs, including manual triggers; resuming allows new runs again. Trigger deliveries received "
    "while paused are dropped, not replayed. Existing runs, including runs waiting for input or timers, continue "
    "normally.";
// The exit codes named here are set in trigger.cpp, by outcome_of (6 and 7) and timeout_error (8);
// a change there must be repeated in this text.
constexpr char kTriggerHelpEnding[] =
    "With --wait, the command exits 0 when the run succeeds, 6 when it fails or is cancelled, 7 when it is waiting "
    "for input, an event, or a timer, and 8 when --timeout elapses first. Waiting or timing out does not cancel the "
    "run; pass its run ID to `lmr apps workflows runs get` to check it later.";

// A paragraph, an empty line, then the app environment-variable block.
std::string ending_with_env_help(std::string_view paragraph) {
    return std::string(paragraph) + "\n\n" + apps_env_vars_help();
}

// Record is deduced from the member pointer, so one helper serves the list, key and trigger
// structs. The field must be an optional string: an empty optional is how an omitted option
// reaches the handler.
template <class Record>
cli::Arg worker_id_option(std::optional<std::string> Record::*field) {
    return cli::Arg::option("worker_id").help(kWorkerIdHelp).parse_with(ids::parse_worker_id_arg).bind(field);
}

// Binds to WorkflowKeyArgs only, so `trigger`, which fills another struct, declares its own
// positional. `cached` selects which kind of remembered IDs shell completion offers.
cli::Arg workflow_key(cli::Text help, AppsIdKind cached) {
    return cli::Arg::positional("workflow_key")
        .help(std::move(help))
        .required()
        .completer(completions::app_ids_completer(cached))
        .bind(&WorkflowKeyArgs::workflow_key);
}

cli::Command list_command() {
    cli::Command list = cli::Command("list").alias("ls").about("List deployed workflows");
    list.add_arg(worker_id_option(&WorkflowListArgs::worker_id));
    add_output_flags(list, &WorkflowListArgs::json, &WorkflowListArgs::plain);
    list.set_after_long_help(cli::Text::borrowed(apps_env_vars_help()));
    list.set_runs(apps_handler(run_workflows_list));
    return list;
}

// Uses the key struct that pause and resume also fill, but with its own help ending, because human
// output shows the schema only as a table of fields.
cli::Command get_command() {
    cli::Command get = cli::Command("get").about("Show a workflow's triggers and manual input");
    get.add_arg(workflow_key("Workflow key to inspect", AppsIdKind::WorkflowKeys));
    get.add_arg(worker_id_option(&WorkflowKeyArgs::worker_id));
    add_output_flags(get, &WorkflowKeyArgs::json, &WorkflowKeyArgs::plain);
    get.set_after_long_help(ending_with_env_help(kGetHelpEnding));
    get.set_runs(apps_handler(run_workflows_get));
    return get;
}

// The four arguments `pause` and `resume` share, and their help ending.
void add_workflow_pause_args(cli::Command& command) {
    command.add_arg(workflow_key("Workflow key to pause or resume", AppsIdKind::WorkflowKeys));
    command.add_arg(worker_id_option(&WorkflowKeyArgs::worker_id));
    add_output_flags(command, &WorkflowKeyArgs::json, &WorkflowKeyArgs::plain);
    command.set_after_long_help(ending_with_env_help(kPauseHelpEnding));
}

// Builds both `pause` and `resume`. They take the same arguments and help ending, so apart from
// name and description only `run` tells them apart; passing the wrong handler would reverse the
// command without a compile error.
cli::Command pause_command(cli::Text name, cli::Text about, Result<void> (*run)(CommandContext&, const WorkflowKeyArgs&)) {
    cli::Command command = cli::Command(std::move(name)).about(std::move(about));
    add_workflow_pause_args(command);
    command.set_runs(apps_handler(run));
    return command;
}

cli::Command trigger_command() {
    using Args = WorkflowTriggerArgs;
    cli::Command trigger = cli::Command("trigger").about("Trigger a manually runnable workflow");
    // Completes from ManualWorkflowKeys where the other commands use WorkflowKeys, since only
    // workflows with a manual input schema can be started by hand.
    trigger.add_arg(cli::Arg::positional("workflow_key")
                        .help("Workflow key to trigger")
                        .required()
                        .completer(completions::app_ids_completer(AppsIdKind::ManualWorkflowKeys))
                        .bind(&Args::workflow_key));
    // Bound as raw text with no parser here; trigger_workflow reads it as JSON together with the
    // stdin source, so malformed JSON is reported by the handler.
    trigger.add_arg(cli::Arg::option("data")
                        .short_flag('d')
                        .help("JSON input data (reads from stdin if not provided and stdin is not a TTY)")
                        .bind(&Args::data));
    // Without this flag the handler prints the run ID and returns, whatever becomes of the run
    // later.
    trigger.add_arg(cli::Arg::flag("wait")
                        .help("Poll until the run succeeds, fails, is cancelled, or starts waiting, then print its status")
                        .bind(&Args::wait));
    // The parser turns the text into seconds, so "10m" arrives as 600 and a bad duration is
    // refused before the handler runs. It requires --wait because the handler reads the timeout
    // only when it waits.
    trigger.add_arg(cli::Arg::option("timeout")
                        .help("Stop waiting after this long (e.g. 90s, 10m, 1h) without cancelling the run")
                        .parse_with(parse_wait_timeout_arg)
                        .requires_arg("wait")
                        .bind(&Args::timeout));
    trigger.add_arg(worker_id_option(&Args::worker_id));
    add_output_flags(trigger, &Args::json, &Args::plain);
    trigger.set_after_long_help(ending_with_env_help(kTriggerHelpEnding));
    trigger.set_runs(apps_handler(run_workflows_trigger));
    return trigger;
}

}  // namespace

// Pause and resume share one routine, and the final bool picks the direction: true pauses, false
// resumes. These wrappers fix that bool because pause_command takes a handler with two parameters.
Result<void> run_workflows_pause(CommandContext& context, const WorkflowKeyArgs& args) {
    return run_workflow_pause_command(context, args, true);
}

Result<void> run_workflows_resume(CommandContext& context, const WorkflowKeyArgs& args) {
    return run_workflow_pause_command(context, args, false);
}

// Expects the `workflows` command from the caller and only adds to it. A new subcommand needs its
// builder above and a line here to become reachable.
void build_apps_workflows_subcommands(cli::Command& workflows) {
    workflows.add_subcommand(list_command());
    workflows.add_subcommand(get_command());
    // The escape is a typographic apostrophe, written by its code point so the source stays plain
    // ASCII.
    workflows.add_subcommand(pause_command("pause", "Pause a workflow\u2019s triggers, including manual triggers", run_workflows_pause));
    workflows.add_subcommand(pause_command("resume", "Resume a workflow\u2019s triggers", run_workflows_resume));
    workflows.add_subcommand(trigger_command());
    // The runs group declares its own subcommands and their requirement.
    cli::Command runs("runs");
    build_workflow_runs_subcommands(runs);
    runs.set_about("Inspect and cancel workflow runs");
    // Moved in last, once its subcommands and description are set; the local `runs` must not be
    // used after this.
    workflows.add_subcommand(std::move(runs));
}

}  // namespace lmr::commands::apps

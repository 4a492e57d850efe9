// The grammar of `lmr apps workflows runs`.
#include "commands/apps/workflows/runs/command.hpp"

#include "commands/apps/steps.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/output_flags.hpp"
#include "commands/shared/pagination.hpp"
#include "commands/workers/common.hpp"
#include "completions/completers.hpp"
#include "ids/value_parsers.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::apps {

namespace {

using completions::AppsIdKind;

constexpr char kAppWorkerIdHelp[] = "Worker ID (reads from the selected app config if omitted)";
// `cancel` keeps the wording of the workers commands in its help.
constexpr char kCancelWorkerIdHelp[] = "The ID of the app (reads from the selected workers config if omitted)";
constexpr char kRunIdHelp[] = "Logical workflow run ID";
constexpr char kLogsPlainHelp[] = "Output raw logs without the attempt header";
constexpr char kLogsAfterHelp[] =
    "With --follow, the command streams new output and keeps following while "
    "the run waits for input, an event, or a "
    "timer. It stops once the run reaches a final status. Human output prints "
    "a header when a new attempt starts; plain "
    "output contains only raw logs. Status notices go to stderr in both modes.";

// The position of the matching name becomes the enum value, so kWorkflowRunStatusNames must keep
// the order of WorkflowRunStatus. For example, waiting is found at index 1 and becomes Waiting.
// The match is exact: Waiting with a capital, or an empty word, falls through to the error.
std::expected<WorkflowRunStatus, std::string> parse_status(std::string_view word) {
    for (std::size_t i = 0; i < kWorkflowRunStatusNames.size(); ++i) {
        if (kWorkflowRunStatusNames[i] == word) return static_cast<WorkflowRunStatus>(i);
    }
    return std::unexpected(output::in_backticks(word) + " is not a listed value");
}

std::vector<cli::PossibleValue> status_values() {
    std::vector<cli::PossibleValue> values;
    // The names are views of string literals, which last as long as the program, so borrowing them
    // cannot leave a dangling text.
    for (std::string_view name : kWorkflowRunStatusNames) values.emplace_back(cli::Text::borrowed(name));
    return values;
}

// A template because the args structs share no base: the member pointer says which record's run_id
// receives the parsed value. The argument is required, so handlers need not deal with an absent
// run ID.
template <class Record>
cli::Arg run_id_positional(std::string Record::*field) {
    return cli::Arg::positional("run_id")
        .help(kRunIdHelp)
        .required()
        .parse_with(ids::parse_workflow_run_id_arg)
        .completer(completions::app_ids_completer(AppsIdKind::WorkflowRunIds))
        .bind(field);
}

// Left out, the option keeps the field empty, and connect_app then gets no worker ID from the
// command line. The help text is a parameter because cancel words it differently.
template <class Record>
cli::Arg worker_id_option(std::optional<std::string> Record::*field, cli::Text help = kAppWorkerIdHelp) {
    return cli::Arg::option("worker_id").help(std::move(help)).parse_with(ids::parse_worker_id_arg).bind(field);
}

// An empty field means the latest attempt. The get and logs handlers compare a given value with
// the attempt the service returns, through check_returned_attempt.
template <class Record>
cli::Arg attempt_option(std::optional<std::string> Record::*field) {
    return cli::Arg::option("attempt")
        .value_name("ATTEMPT_RUN_ID")
        .help(
            "Attempt run ID to read instead of the latest attempt. Each retry "
            "or resumption of a run is an attempt with "
            "its own ID, shown as the attempt run ID by `runs get` and `runs "
            "logs`")
        .parse_with(ids::parse_attempt_run_id_arg)
        .completer(completions::app_ids_completer(AppsIdKind::WorkflowAttemptRunIds))
        .bind(field);
}

// Used by the subcommands whose long help ends with the environment variables alone; logs puts its
// own text first, and cancel takes the workers version.
void set_apps_env_help(cli::Command& command) {
    command.set_after_long_help(cli::Text::borrowed(apps_env_vars_help()));
}

void add_runs_list_args(cli::Command& list) {
    list.add_arg(cli::Arg::positional("workflow_key")
                     .help("Workflow key to filter by")
                     .completer(completions::app_ids_completer(AppsIdKind::WorkflowKeys))
                     .bind(&RunsListArgs::workflow_key));
    // The listed values and the parser read the same name table, so a new status is added to the
    // enum and the array together and appears here by itself.
    list.add_arg(cli::Arg::option("status")
                     .help("Run status to filter by")
                     .possible_values(status_values())
                     .parse_with(parse_status)
                     .bind(&RunsListArgs::status));
    list.add_arg(worker_id_option(&RunsListArgs::worker_id));
    add_pagination_args(list, &RunsListArgs::page_size, &RunsListArgs::cursor);
    add_output_flags(list, &RunsListArgs::json, &RunsListArgs::plain);
    set_apps_env_help(list);
    // The handler must take the same record type that the arguments above are bound to, here
    // RunsListArgs. The other builders pair their own struct and handler in the same way.
    list.set_runs(apps_handler(run_workflow_runs_list));
}

// The run ID is the only required argument; without --attempt the handler reads the latest
// attempt.
void add_runs_get_args(cli::Command& get) {
    get.add_arg(run_id_positional(&RunGetArgs::run_id));
    get.add_arg(worker_id_option(&RunGetArgs::worker_id));
    get.add_arg(attempt_option(&RunGetArgs::attempt));
    add_output_flags(get, &RunGetArgs::json, &RunGetArgs::plain);
    set_apps_env_help(get);
    get.set_runs(apps_handler(run_workflow_run_get));
}

void add_runs_logs_args(cli::Command& logs) {
    logs.add_arg(run_id_positional(&RunLogsArgs::run_id));
    logs.add_arg(worker_id_option(&RunLogsArgs::worker_id));
    // Following prints a growing text of whichever attempt is latest, and follow_run_logs takes
    // neither a JSON mode nor an attempt ID. The grammar therefore refuses both combinations
    // instead of ignoring a flag. Combining it with --plain is allowed and drops the attempt
    // headers.
    logs.add_arg(cli::Arg::flag("follow")
                     .short_flag('f')
                     .help("Keep streaming logs, across attempts, until the run finishes")
                     .conflicts_with("json")
                     .conflicts_with("attempt")
                     .bind(&RunLogsArgs::follow));
    logs.add_arg(attempt_option(&RunLogsArgs::attempt));
    // The plain help is replaced because for logs the flag only removes the header line, while the
    // text itself stays the same.
    add_output_flags(logs, &RunLogsArgs::json, &RunLogsArgs::plain, kJsonHelp, kLogsPlainHelp);
    // Joined at run time into a string the command can own, with an empty line between the notes
    // on following and the environment variables.
    logs.set_after_long_help(std::string(kLogsAfterHelp) + "\n\n" + apps_env_vars_help());
    logs.set_runs(apps_handler(run_workflow_run_logs));
}

// Takes the same paging options as list but has no filters: the run ID already narrows the request
// to one run.
void add_runs_attempts_args(cli::Command& attempts) {
    attempts.add_arg(run_id_positional(&RunAttemptsArgs::run_id));
    attempts.add_arg(worker_id_option(&RunAttemptsArgs::worker_id));
    add_pagination_args(attempts, &RunAttemptsArgs::page_size, &RunAttemptsArgs::cursor);
    add_output_flags(attempts, &RunAttemptsArgs::json, &RunAttemptsArgs::plain);
    set_apps_env_help(attempts);
    attempts.set_runs(apps_handler(run_workflow_run_attempts));
}

void add_runs_cancel_args(cli::Command& cancel) {
    cancel.add_arg(run_id_positional(&RunCancelArgs::run_id));
    cancel.add_arg(worker_id_option(&RunCancelArgs::worker_id, kCancelWorkerIdHelp));
    // Read by run_workflow_run_cancel, which refuses to go on without it when there is no terminal
    // to ask on.
    cancel.add_arg(cli::Arg::flag("yes").help("Skip confirmation prompt").bind(&RunCancelArgs::yes));
    add_output_flags(cancel, &RunCancelArgs::json, &RunCancelArgs::plain);
    workers::set_workers_env_help(cancel);
    cancel.set_runs(apps_handler(run_workflow_run_cancel));
}

}  // namespace

// The reverse of parse_status, and it relies on the same order: Cancelled is 4 and picks the last
// of the five names. The index is not checked, so the value must be one of the enumerators.
std::string_view status_name(WorkflowRunStatus status) {
    return kWorkflowRunStatusNames[static_cast<std::size_t>(status)];
}

void build_workflow_runs_subcommands(cli::Command& runs) {
    // Each about text replaces the one the paging options set.
    runs.add_subcommand(workers::leaf("list", add_runs_list_args, "List workflow runs").alias("ls"));
    runs.add_subcommand(workers::leaf("get", add_runs_get_args, "Get a workflow run"));
    runs.add_subcommand(workers::leaf("logs", add_runs_logs_args, "Get logs for a workflow run"));
    runs.add_subcommand(workers::leaf("attempts", add_runs_attempts_args, "List a workflow run's physical attempts"));
    runs.add_subcommand(workers::leaf("cancel", add_runs_cancel_args, "Cancel a running or waiting workflow run"));
    // The group has no handler of its own, so a bare runs has nothing to execute and must be given
    // a subcommand.
    runs.set_subcommand_required();
    runs.set_about("Inspect and cancel workflow runs");
}

}  // namespace lmr::commands::apps

/*
 * Defines the arguments of the sync subcommands and reads a finished parse back into one record
 * per command. Defining and reading are joined only by argument and subcommand names, so a rename
 * has to be made in the add function, its reader and the dispatch alike. read_workers_sync_command
 * chooses by subcommand name and passes the matches of `state` to a second dispatcher for its
 * nested commands. Pause and resume share one definition and one reader, and are told apart by the
 * record type wrapped around the result.
 */
#include "commands/workers/sync.hpp"

#include "ids/value_parsers.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "commands/workers/common.hpp"

namespace lmr::commands::workers {

namespace {

// Marked required, which is what lets the readers fetch the key with required<std::string>.
cli::Arg key_positional(cli::Text help) { return cli::Arg::positional("key").help(std::move(help)).required(); }

// Pause and resume differ only in the help of their key.
void add_sync_key_args(cli::Command& command, cli::Text key_help) {
    command.add_arg(key_positional(std::move(key_help)));
    command.add_arg(worker_id_option());
    add_output_flags(command);
    set_workers_env_help(command);
}

// Serves pause and resume; each caller wraps the result in its own type, and without that wrapping
// the two commands could not be told apart.
SyncKeyArgs read_sync_key_args(const cli::Matches& m) {
    return {.key = m.required<std::string>("key"),
            .worker_id = m.text("worker_id"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

void add_workers_sync_resume_args(cli::Command& command) { add_sync_key_args(command, "The sync key to resume"); }

void add_workers_sync_dry_run_args(cli::Command& command) {
    command.add_arg(key_positional("The syncable capability key to dry-run"));
    command.add_arg(worker_id_option());
    // No parser is attached, so the JSON stays plain text here and malformed input is not refused
    // by this definition.
    command.add_arg(cli::Arg::option("context").short_flag('c').help(
        "JSON context (cursor) to resume from a previous dry-run's nextContext"));
    set_workers_env_help(command);
}

void add_workers_sync_force_run_args(cli::Command& command) {
    command.add_arg(worker_id_option());
    command.add_arg(key_positional("The syncable capability key to force-run"));
    set_workers_env_help(command);
}

// The second level of dispatch: it expects the matches of `state`, not those of `sync`, and finds
// `get` or `reset` one level further down.
SyncStateCommand read_workers_sync_state_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    if (!sub) return {};
    std::string_view name = m.subcommand_name();
    if (name == "get") return read_workers_sync_state_get_args(*sub);
    if (name == "reset") return read_workers_sync_state_reset_args(*sub);
    unrecognized_subcommand(m);
    return {};
}

}  // namespace

void add_workers_sync_pause_args(cli::Command& command) { add_sync_key_args(command, "The sync key to pause"); }

// The options build on each other: context and local need preview, and the two env-file options
// need local, so they need preview as well. `--local` alone is refused, `--preview --local` is
// accepted, and dotenv and no_dotenv can be added to that pair one at a time but not together.
void add_workers_sync_trigger_args(cli::Command& command) {
    command.add_arg(key_positional("The syncable capability key to trigger"));
    command.add_arg(worker_id_option());
    command.add_arg(cli::Arg::flag("preview").help("Preview mode: invoke the capability callback without writing to the target"));
    command.add_arg(cli::Arg::option("context")
                        .short_flag('c')
                        .help("JSON context (cursor) to resume from a previous preview's nextContext")
                        .requires_arg("preview"));
    command.add_arg(
        cli::Arg::flag("local").short_flag('l').help("Execute the capability locally using tsx").requires_arg("preview"));
    command.add_arg(cli::Arg::option("dotenv")
                        .help("Path to an env file to load (default: .env)")
                        .path()
                        .requires_arg("local")
                        .conflicts_with("no_dotenv"));
    // The conflict is declared on both arguments, each naming the other, so a rename of either
    // touches both definitions.
    command.add_arg(
        cli::Arg::flag("no_dotenv").help("Skip loading .env file").requires_arg("local").conflicts_with("dotenv"));
    add_output_flags(command);
    set_workers_env_help(command);
}

void add_workers_sync_state_get_args(cli::Command& command) {
    command.add_arg(worker_id_option());
    command.add_arg(key_positional("The sync capability key to get state for"));
    // Only the JSON flag is added, not the pair from add_output_flags, in step with the reader,
    // which asks for no plain flag.
    command.add_arg(cli::Arg::flag("json").help(kJsonHelp));
    set_workers_env_help(command);
}

void add_workers_sync_state_reset_args(cli::Command& command) {
    command.add_arg(worker_id_option());
    command.add_arg(key_positional("The syncable capability key to reset state for"));
    set_workers_env_help(command);
}

void add_workers_sync_status_args(cli::Command& command) {
    command.add_arg(worker_id_option());
    // Optional, unlike the key of the other sync commands, and under its own name; when left out,
    // the reader passes on an empty optional.
    command.add_arg(cli::Arg::positional("capability_key").help("Only show status for this syncable capability key"));
    add_output_flags(command);
    command.add_arg(cli::Arg::flag("no_watch").help("Disable live-updating watch mode (print once and exit)"));
    // The default makes a value present even when nothing is typed, so the reader can use
    // required<std::uint64_t>. That type has to stay in step with what parse_u64_arg produces.
    command.add_arg(cli::Arg::option("interval")
                        .help("Poll interval in seconds (default: 2)")
                        .default_value("2")
                        .parse_with(ids::parse_u64_arg));
    set_workers_env_help(command);
}

// The names given here are the strings the dispatchers compare, so a new leaf also needs a branch
// there. The hidden commands are dispatched like the others.
void build_workers_sync_subcommands(cli::Command& sync) {
    sync.add_subcommand(leaf("pause", add_workers_sync_pause_args, "Pause a sync"));
    sync.add_subcommand(leaf("resume", add_workers_sync_resume_args, "Resume a sync"));
    sync.add_subcommand(leaf("trigger", add_workers_sync_trigger_args, "Trigger a syncable capability to run now, bypassing schedule"));
    // `state` is only a group and carries no arguments of its own, so it demands that one of its
    // two leaves be chosen.
    sync.add_subcommand(cli::Command("state")
                            .about("Manage syncable capability state")
                            .requires_subcommand()
                            .subcommand(leaf("get", add_workers_sync_state_get_args, "Get sync state, including cursor and stats"))
                            .subcommand(leaf("reset", add_workers_sync_state_reset_args,
                                             "Reset syncable state, clearing the cursor and stats")));
    sync.add_subcommand(leaf("status", add_workers_sync_status_args, "Show status for a worker's syncable capabilities"));
    sync.add_subcommand(
        leaf("dry-run", add_workers_sync_dry_run_args, "Execute a syncable capability without writing to the target").hidden());
    sync.add_subcommand(
        leaf("force-run", add_workers_sync_force_run_args, "Force-run a syncable capability immediately, bypassing the schedule")
            .hidden());
}

SyncCommand read_workers_sync_command(const cli::Matches& m) {
    // `m` belongs to the parent and `sub` to the chosen subcommand: the name is read from the
    // first, the arguments from the second.
    const cli::Matches* sub = chosen_subcommand(m);
    if (!sub) return {};
    std::string_view name = m.subcommand_name();
    if (name == "pause") return read_workers_sync_pause_args(*sub);
    // Resume wraps the shared key record here, while pause does the same in its own reader.
    if (name == "resume") return SyncResumeArgs{read_sync_key_args(*sub)};
    if (name == "trigger") return read_workers_sync_trigger_args(*sub);
    if (name == "state") return read_workers_sync_state_command(*sub);
    if (name == "status") return read_workers_sync_status_args(*sub);
    if (name == "dry-run") {
        return SyncDryRunArgs{.key = sub->required<std::string>("key"),
                              .worker_id = sub->text("worker_id"),
                              .context = sub->text("context")};
    }
    if (name == "force-run") {
        // Designated initialisers must follow the order in which the members are declared, so
        // worker_id comes first here, although dry-run starts with key.
        return SyncForceRunArgs{.worker_id = sub->text("worker_id"), .key = sub->required<std::string>("key")};
    }
    unrecognized_subcommand(m);
    return {};
}

SyncPauseArgs read_workers_sync_pause_args(const cli::Matches& m) { return {read_sync_key_args(m)}; }

// Copies the values without checking how they combine, relying on the requires and conflicts rules
// set in add_workers_sync_trigger_args. A record filled in by other means has not been through
// those rules.
SyncTriggerArgs read_workers_sync_trigger_args(const cli::Matches& m) {
    return {.key = m.required<std::string>("key"),
            .worker_id = m.text("worker_id"),
            .preview = m.flag("preview"),
            .context = m.text("context"),
            .local = m.flag("local"),
            .dotenv = path_value(m, "dotenv"),
            .no_dotenv = m.flag("no_dotenv"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

SyncStateGetArgs read_workers_sync_state_get_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"), .key = m.required<std::string>("key"), .json = m.flag("json")};
}

SyncStateResetArgs read_workers_sync_state_reset_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"), .key = m.required<std::string>("key")};
}

// The interval is filled in even when no_watch is set; the two are not declared as conflicting, so
// the code using the record has to decide between them.
SyncStatusArgs read_workers_sync_status_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"),
            .capability_key = m.text("capability_key"),
            .json = m.flag("json"),
            .plain = m.flag("plain"),
            .no_watch = m.flag("no_watch"),
            .interval = m.required<std::uint64_t>("interval")};
}

}  // namespace lmr::commands::workers

/*
 * Declares the sync subcommands and ties each argument to a member of that command's options
 * record. Each add function that mounts a command ends by setting its handler through
 * workers_handler, which reads the record from the matches, checks the project file's environment
 * and only then calls the handler. The members bound and the handler's parameter must therefore
 * belong to the same record type. build_workers_sync_subcommands hangs the commands on `sync`,
 * with `state` as a nested group.
 */
#include "commands/workers/sync/command.hpp"

#include "commands/workers/common.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/sync/handlers.hpp"

namespace lmr::commands::workers {

namespace {

// The record type is deduced from the member pointer, so one helper serves the key of several
// records. It takes a plain std::string member, not an optional one, which fits because the
// argument is required.
template <class Record>
cli::Arg key_positional(std::string Record::*field, cli::Text help) {
    return cli::Arg::positional("key").help(std::move(help)).required().bind(field);
}

// Pause and resume differ only in the help of their key.
void add_sync_key_args(cli::Command& command, cli::Text key_help) {
    command.add_arg(key_positional(&SyncKeyArgs::key, std::move(key_help)));
    command.add_arg(worker_id_option(&SyncKeyArgs::worker_id));
    add_json_plain<SyncKeyArgs>(command);
    set_workers_env_help(command);
}

}  // namespace

void add_workers_sync_pause_args(cli::Command& command) {
    add_sync_key_args(command, "The sync key to pause");
    command.set_runs(workers_handler(run_workers_sync_pause));
}

void add_workers_sync_resume_args(cli::Command& command) {
    add_sync_key_args(command, "The sync key to resume");
    command.set_runs(workers_handler(run_workers_sync_resume));
}

void add_workers_sync_dry_run_args(cli::Command& command) {
    command.add_arg(key_positional(&SyncDryRunArgs::key, "The syncable capability key to dry-run"));
    command.add_arg(worker_id_option(&SyncDryRunArgs::worker_id));
    // Bound as text with no parser, so this definition does not check that the value is JSON.
    // Dry-run also adds no output flags, so its record has no choice of mode to carry.
    command.add_arg(cli::Arg::option("context")
                        .short_flag('c')
                        .help("JSON context (cursor) to resume from a previous dry-run's nextContext")
                        .bind(&SyncDryRunArgs::context));
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_sync_dry_run));
}

void add_workers_sync_force_run_args(cli::Command& command) {
    command.add_arg(worker_id_option(&SyncForceRunArgs::worker_id));
    // The key is the only positional, so adding it after the worker option does not change how the
    // command line is read.
    command.add_arg(key_positional(&SyncForceRunArgs::key, "The syncable capability key to force-run"));
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_sync_force_run));
}

// Preview opens up the rest: context and local need it, and the env-file options need local in
// turn. `--preview -c '{}'` is accepted and `-c '{}'` alone is refused; likewise dotenv with
// preview but without local is refused.
void add_workers_sync_trigger_args(cli::Command& command) {
    command.add_arg(key_positional(&SyncTriggerArgs::key, "The syncable capability key to trigger"));
    command.add_arg(worker_id_option(&SyncTriggerArgs::worker_id));
    command.add_arg(cli::Arg::flag("preview")
                        .help("Preview mode: invoke the capability callback without writing to the target")
                        .bind(&SyncTriggerArgs::preview));
    command.add_arg(cli::Arg::option("context")
                        .short_flag('c')
                        .help("JSON context (cursor) to resume from a previous preview's nextContext")
                        .requires_arg("preview")
                        .bind(&SyncTriggerArgs::context));
    command.add_arg(cli::Arg::flag("local")
                        .short_flag('l')
                        .help("Execute the capability locally using tsx")
                        .requires_arg("preview")
                        .bind(&SyncTriggerArgs::local));
    // The rules name other arguments by their string, not by the bound member. Renaming `local` or
    // `no_dotenv` means changing these strings too, and the compiler will not point out one that
    // was missed.
    command.add_arg(cli::Arg::option("dotenv")
                        .help("Path to an env file to load (default: .env)")
                        .path()
                        .requires_arg("local")
                        .conflicts_with("no_dotenv")
                        .bind(&SyncTriggerArgs::dotenv));
    command.add_arg(cli::Arg::flag("no_dotenv")
                        .help("Skip loading .env file")
                        .requires_arg("local")
                        .conflicts_with("dotenv")
                        .bind(&SyncTriggerArgs::no_dotenv));
    add_json_plain<SyncTriggerArgs>(command);
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_sync_trigger));
}

void add_workers_sync_state_get_args(cli::Command& command) {
    command.add_arg(worker_id_option(&SyncStateGetArgs::worker_id));
    command.add_arg(key_positional(&SyncStateGetArgs::key, "The sync capability key to get state for"));
    // Binds the JSON flag alone, where the commands with both output flags use add_json_plain.
    command.add_arg(json_flag(&SyncStateGetArgs::json));
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_sync_state_get));
}

void add_workers_sync_state_reset_args(cli::Command& command) {
    command.add_arg(worker_id_option(&SyncStateResetArgs::worker_id));
    command.add_arg(key_positional(&SyncStateResetArgs::key, "The syncable capability key to reset state for"));
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_sync_state_reset));
}

void add_workers_sync_status_args(cli::Command& command) {
    command.add_arg(worker_id_option(&SyncStatusArgs::worker_id));
    // Not made with key_positional, because that marks the argument required; here it may be left
    // out, and the status is then not narrowed to one capability.
    command.add_arg(cli::Arg::positional("capability_key")
                        .help("Only show status for this syncable capability key")
                        .bind(&SyncStatusArgs::capability_key));
    add_json_plain<SyncStatusArgs>(command);
    command.add_arg(cli::Arg::flag("no_watch")
                        .help("Disable live-updating watch mode (print once and exit)")
                        .bind(&SyncStatusArgs::no_watch));
    // With nothing typed the default text supplies the value, so the bound interval is 2.
    // parse_u64_arg turns typed text into the number, and its result type must suit the member.
    command.add_arg(cli::Arg::option("interval")
                        .help("Poll interval in seconds (default: 2)")
                        .default_value("2")
                        .parse_with(ids::parse_u64_arg)
                        .bind(&SyncStatusArgs::interval));
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_sync_status));
}

// Mounts each command under the name the user types. Hiding dry-run and force-run affects only
// whether they are listed: both have handlers and run when typed.
void build_workers_sync_subcommands(cli::Command& sync) {
    sync.add_subcommand(leaf("pause", add_workers_sync_pause_args, "Pause a sync"));
    sync.add_subcommand(leaf("resume", add_workers_sync_resume_args, "Resume a sync"));
    sync.add_subcommand(leaf("trigger", add_workers_sync_trigger_args, "Trigger a syncable capability to run now, bypassing schedule"));
    // The group has no handler of its own, so it requires a subcommand; without that rule a bare
    // `sync state` would parse and have nothing to run.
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

}  // namespace lmr::commands::workers

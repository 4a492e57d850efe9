// The handlers of the `workers sync` subcommands:
// the worker and the service connection, then the command itself.
#pragma once

#include "commands/shared/command_context.hpp"
#include "commands/workers/sync/command.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

Result<void> run_workers_sync_status(CommandContext& context, const SyncStatusArgs& args);
Result<void> run_workers_sync_pause(CommandContext& context, const SyncKeyArgs& args);
Result<void> run_workers_sync_resume(CommandContext& context, const SyncKeyArgs& args);
Result<void> run_workers_sync_state_get(CommandContext& context, const SyncStateGetArgs& args);
Result<void> run_workers_sync_state_reset(CommandContext& context, const SyncStateResetArgs& args);

// trigger: the local run (`--local`), the preview (`--preview`), else the
// forced run; dry-run is the preview and force-run the forced run.
Result<void> run_workers_sync_trigger(CommandContext& context, const SyncTriggerArgs& args);
Result<void> run_workers_sync_dry_run(CommandContext& context, const SyncDryRunArgs& args);
Result<void> run_workers_sync_force_run(CommandContext& context, const SyncForceRunArgs& args);

}  // namespace lmr::commands::workers

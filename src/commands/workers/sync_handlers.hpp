// The handlers of `workers sync status|pause|resume|state get|state reset`:
// the worker and the service connection, then the command itself.
#pragma once

#include "commands/shared/command_context.hpp"
#include "commands/workers/sync.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

Result<void> run_workers_sync_status(CommandContext& context, const SyncStatusArgs& args);
Result<void> run_workers_sync_pause(CommandContext& context, const SyncKeyArgs& args);
Result<void> run_workers_sync_resume(CommandContext& context, const SyncKeyArgs& args);
Result<void> run_workers_sync_state_get(CommandContext& context, const SyncStateGetArgs& args);
Result<void> run_workers_sync_state_reset(CommandContext& context, const SyncStateResetArgs& args);

}  // namespace lmr::commands::workers

/*
 * The handlers here are thin pairings of parsed options with a command function; one template does
 * the shared work. It resolves the worker ID, opens the connection, builds the target from both
 * and calls the command with it. An error at either step is returned unchanged and the command
 * does not run.
 */
#include "commands/workers/sync/handlers.hpp"

#include "commands/workers/steps.hpp"
#include "commands/workers/sync/commands.hpp"

namespace lmr::commands::workers {

namespace {

// The worker, then the one connection of the invocation, then the command;
// nothing is sent before both are known.
template <class Args, class Run>
Result<void> with_target(CommandContext& context, const Args& args, Run run) {
    auto worker_id = resolve_worker_id(args.worker_id, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    // The target refers to the client instead of owning one, so `connection` has to stay in this
    // frame until `run` returns, and a command must not keep the target for later.
    SyncTarget target{connection->client, std::move(*worker_id), connection->credentials.base_url};
    return run(context.console, target, args);
}

}  // namespace

Result<void> run_workers_sync_status(CommandContext& context, const SyncStatusArgs& args) {
    return with_target(context, args, show_sync_status);
}

Result<void> run_workers_sync_pause(CommandContext& context, const SyncKeyArgs& args) {
    return with_target(context, args, pause_sync);
}

Result<void> run_workers_sync_resume(CommandContext& context, const SyncKeyArgs& args) {
    return with_target(context, args, resume_sync);
}

Result<void> run_workers_sync_state_get(CommandContext& context, const SyncStateGetArgs& args) {
    return with_target(context, args, show_sync_state);
}

Result<void> run_workers_sync_state_reset(CommandContext& context, const SyncStateResetArgs& args) {
    return with_target(context, args, reset_sync_state);
}

}  // namespace lmr::commands::workers

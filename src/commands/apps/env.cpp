#include "commands/apps/env.hpp"

#include "commands/apps/steps.hpp"
#include "commands/workers/env/command.hpp"

namespace lmr::commands::apps {

namespace {

// The app's worker ID, named explicitly before the shared flow runs: a
// missing or invalid one is reported in the app's words before anything
// else is read or sent.
template <class Args, Result<void> (*Flow)(CommandContext&, const Args&)>
Result<void> with_app_worker(CommandContext& context, const Args& args) {
    auto worker_id = workers::resolve_worker_id(args.worker_id, context.project_file, workers::kAppsIdSource);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    Args resolved = args;
    resolved.worker_id = std::move(*worker_id);
    return Flow(context, resolved);
}

}  // namespace

EnvHandlers apps_env_handlers() {
    return {
        .set = apps_handler(with_app_worker<env_set::Args, workers::run_env_set>),
        .list = apps_handler(with_app_worker<env_list::Args, workers::run_env_list>),
        .unset = apps_handler(with_app_worker<env_unset::Args, workers::run_env_unset>),
        .pull = apps_handler(with_app_worker<env_pull::Args, workers::run_env_pull>),
        .push = apps_handler(with_app_worker<env_push::Args, workers::run_env_push>),
    };
}

}  // namespace lmr::commands::apps

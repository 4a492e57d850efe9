/*
 * Runs the shared worker steps with the app's own command name and ID source, handing the first
 * failure back to the caller.
 */
#include "commands/apps/steps.hpp"

namespace lmr::commands::apps {

Result<void> check_apps_environment(CommandContext& context) {
    return workers::ensure_config_environment(context.environment, context.project_file, kAppsDeployCommand);
}

Result<AppConnection> connect_app(CommandContext& context, const std::optional<std::string>& worker_id) {
    // Resolved before connecting, so a missing ID is reported without needing credentials.
    auto id = workers::resolve_worker_id(worker_id, context.project_file, workers::kAppsIdSource);
    if (!id) return std::unexpected(std::move(id.error()));
    auto service = workers::connect(context);
    if (!service) return std::unexpected(std::move(service.error()));
    return AppConnection{std::move(*id), std::move(*service)};
}

}  // namespace lmr::commands::apps

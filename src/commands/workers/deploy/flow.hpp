// The one deploy behind `workers deploy` and `apps deploy`: the project in
// the current directory becomes a worker (or app) at the service, created or
// updated, its artifacts uploaded, its server build followed line by line,
// and its capabilities and linked databases read back for the summary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/shared/command_context.hpp"
#include "commands/workers/deploy/command.hpp"
#include "commands/workers/deploy/target.hpp"
#include "commands/workers/sync/report.hpp"
#include "error/cli_error.hpp"
#include "projects/source_archive.hpp"
#include "records/sync.hpp"

namespace lmr::commands::workers {

struct DeployOutcome {
    std::string worker_id;
    std::string workspace_id;
    std::string base_url;
    // Before an update; empty for a new worker.
    std::vector<records::Capability> previous_capabilities;
    // After the deploy, webhook URLs filled in.
    std::vector<records::Capability> capabilities;
    std::vector<SyncDatabaseLink> previous_database_links;
    std::vector<SyncDatabaseLink> database_links;
    std::optional<std::string> app_id;
    std::optional<std::string> app_installation_id;
    bool is_app = false;
    bool is_update = false;
};

// Deploys the project of the context's project file. `artifacts` and
// `target` are prepared here when absent (`workers deploy`); `apps deploy`
// hands in both. Nothing is returned when the user declines to release
// linked databases: nothing was changed then. Progress goes to standard
// error; the caller prints the outcome.
Result<std::optional<DeployOutcome>> deploy_worker(CommandContext& context, const DeployArgs& options,
                                                   std::optional<projects::DeployArtifacts> artifacts = std::nullopt,
                                                   std::optional<DeployTarget> target = std::nullopt);

// `lmr workers deploy`: the deploy, then its summary in the chosen mode.
Result<void> run_workers_deploy(CommandContext& context, const DeployArgs& args);

}  // namespace lmr::commands::workers

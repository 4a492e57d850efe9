// What a deploy settles before it changes anything at the service: where it
// goes (signing in through the browser when needed), that the options meant
// for a new worker are not given for an update, and the user's consent when
// an update may release databases that the worker's syncs fill.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/shared/command_context.hpp"
#include "commands/workers/sync/report.hpp"
#include "config/credentials.hpp"
#include "config/project_file.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

struct DeployTarget {
    config::ServiceCredentials credentials;
    // The workspace chosen in the picker during the resolution; absent when
    // no picker was shown.
    std::optional<std::string> picked_workspace_id;
};

// The workspace (picked when it is the user's choice), then the credentials;
// without a workspace or token, and on a terminal, the browser sign-in runs
// and the credentials are resolved once more.
Result<DeployTarget> resolve_deploy_target(CommandContext& context);

// Refuses --name (any value) or a non-blank description once the project
// file names a worker: an Api error naming the option and the config
// option that would create a new one instead.
Result<void> reject_create_flags_on_update(const std::optional<config::WorkersLocalConfig>& project,
                                           const std::optional<std::string>& name,
                                           const std::optional<std::string>& description, bool is_app);

// Warns, lists the linked databases (each once, sorted) and asks whether to
// go on; off a terminal it is refused with a hint naming --yes.
Result<bool> confirm_linked_database_release(CommandContext& context, const std::vector<SyncDatabaseLink>& links,
                                             std::string_view worker_id, bool is_app);

}  // namespace lmr::commands::workers

// The steps every `workers` subcommand shares: the project-file environment
// check that runs before each of them, the worker ID from the argument or
// the project file, the connection to the service, the output mode, whether
// the command may ask the user, the confirmation, signing in on demand, and
// the handler wrapper that mounts a subcommand with the environment check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/api_client.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/shared/command_context.hpp"
#include "config/credentials.hpp"
#include "config/environment.hpp"
#include "error/cli_error.hpp"
#include "output/mode.hpp"

namespace lmr::commands::workers {

// How the worker-ID lookup speaks of the project file.
struct WorkerIdSource {
    // Names the stored ID in the message about an invalid one.
    std::string_view label;
    std::string_view invalid_hint;
    std::string_view missing_hint;
};

inline constexpr WorkerIdSource kWorkersIdSource{
    "worker ID in workers.json",
    "Run `lmr workers deploy` to recreate workers.json, or update/remove the invalid worker ID manually.",
    "Run `lmr workers deploy` first, or pass a worker ID explicitly.",
};

inline constexpr WorkerIdSource kAppsIdSource{
    "worker ID in the selected app config",
    "Run `lmr apps deploy` to recreate the selected app config, or update/remove the invalid worker ID manually.",
    "Run `lmr apps deploy` first, or provide a worker ID explicitly.",
};

// The project file's name in messages: its last path component, its
// controls shown, or "workers.json" when no path is given or it has none.
// `lossy`: bytes that are not text become U+FFFD; otherwise such a name
// falls back to "workers.json".
std::string project_file_name(const config::ProjectFileOverride& project_file, bool lossy);

// The given worker ID when it is a hyphenated UUID (kept as typed), else the
// project file's `workerId`; the project file is read only when no ID is
// given.
Result<std::string> resolve_worker_id(const std::optional<std::string>& given,
                                      const config::ProjectFileOverride& project_file,
                                      const WorkerIdSource& source = kWorkersIdSource);

// Passes when there is no project file or it names `active`; otherwise a
// User error naming the file's environment and how to redeploy.
Result<void> ensure_config_environment(config::Environment active, const config::ProjectFileOverride& project_file,
                                       std::string_view deploy_command);

// The one client of the invocation, signed with the resolved credentials.
struct ServiceConnection {
    config::ServiceCredentials credentials;
    api::ApiClient client;
};
api::ApiClient make_client(CommandContext& context, const config::ServiceCredentials& credentials);
Result<ServiceConnection> connect(CommandContext& context);

// --json, else --plain, else Human on a terminal and Plain off one.
output::OutputMode output_mode(const CommandContext& context, bool json, bool plain);

// Standard input and standard error are both terminals.
bool is_interactive(const CommandContext& context);

// The yes/no question before a change: true to go on. `yes` skips it; off a
// terminal it is refused; a "no" gives false.
Result<bool> confirm_change(CommandContext& context, bool yes, std::string question);

// The credentials for `workspace_id`; on an Auth failure in an interactive
// command the browser sign-in runs and they are resolved again.
Result<config::ServiceCredentials> credentials_signing_in(CommandContext& context,
                                                          const std::optional<std::string>& workspace_id);

// Mounts a `workers` subcommand: the environment check runs first, then the
// handler with its options record.
Result<void> check_workers_environment(CommandContext& context);

template <class Options>
cli::Reader workers_handler(Result<void> (*run)(CommandContext& context, const Options& options)) {
    return [run](const cli::Matches& m) -> cli::Action {
        return [run, options = cli::read<Options>(m)](CommandContext& context) -> Result<void> {
            if (auto checked = check_workers_environment(context); !checked) return checked;
            return run(context, options);
        };
    };
}
cli::Reader workers_handler(Result<void> (*run)(CommandContext& context));

}  // namespace lmr::commands::workers

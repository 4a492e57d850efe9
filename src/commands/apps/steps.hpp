// The steps the `apps` subcommands share: the environment check of the app
// project file (app.json, or the file --apps-config-file names), and the
// worker ID, credentials and client of the app.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/shared/command_context.hpp"
#include "commands/workers/steps.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::apps {

// The command the environment check and the worker-ID hints point to.
inline constexpr char kAppsDeployCommand[] = "lmr apps deploy";

// Passes when there is no app project file or it names the active environment.
Result<void> check_apps_environment(CommandContext& context);

// The app's worker, resolved in order: the given ID or the project file's,
// then the credentials, then the client.
struct AppConnection {
    std::string worker_id;
    workers::ServiceConnection service;
};
Result<AppConnection> connect_app(CommandContext& context, const std::optional<std::string>& worker_id);

// Mounts an `apps` subcommand that makes the environment check before it runs.
template <class Options>
cli::Reader apps_handler(Result<void> (*run)(CommandContext& context, const Options& options)) {
    return [run](const cli::Matches& m) -> cli::Action {
        return [run, options = cli::read<Options>(m)](CommandContext& context) -> Result<void> {
            if (auto checked = check_apps_environment(context); !checked) return checked;
            return run(context, options);
        };
    };
}

}  // namespace lmr::commands::apps

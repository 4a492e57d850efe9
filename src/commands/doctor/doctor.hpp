// `lmr doctor`: a fixed sequence of checks of the local setup and of the
// access to the service in the current environment, printed as one report.
// The command never fails; what it finds are passes and warnings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "commands/doctor/report.hpp"
#include "commands/update/notice.hpp"
#include "config/credentials.hpp"
#include "config/environment.hpp"
#include "config/token_store.hpp"
#include "config/workspaces.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::commands::doctor {

// What the checks ask of the network, handed in so that tests can answer.
struct DoctorServices {
    // The latest released version.
    std::function<Result<std::string>()> fetch_latest_version;
    // Lists the workers of the internal API at `base_url` with `token`.
    std::function<Result<void>(const std::string& base_url, const std::string& token)> list_workers;
    // Resolves the Lumora-Version (the override when given) and fetches the
    // current user from the public API at `api_base_url`.
    std::function<Result<void>(const std::optional<std::string>& version_override, const std::string& api_base_url,
                               const std::string& token)>
        fetch_current_user;
    update::UnixClock clock;
};
DoctorServices system_doctor_services(output::Console& console);

// The token to check and where it came from; no workspace ID means
// LUMORA_API_TOKEN.
struct TokenSource {
    std::string token;
    std::optional<std::string> workspace_id;
};
Result<std::optional<TokenSource>> find_token_source(const config::TokenStore& tokens,
                                                     const std::optional<std::string>& workspace_id);

// "<name> (<id>)" for a signed-in workspace with a name, else the ID.
std::string describe_workspace(const std::optional<config::WorkspacesCache>& cache, config::Environment environment,
                               std::string_view workspace_id);

// Runs every check; the list in order.
std::vector<DoctorCheck> run_doctor_checks(output::Console& console, const config::TokenStore& tokens,
                                           config::Environment environment,
                                           const config::ProjectFileOverride& project_file,
                                           const DoctorServices& services);

// `doctor` takes nothing but its long help.
void add_doctor_args(cli::Command& doctor);

void run_doctor_command(output::Console& console, const config::TokenStore& tokens, config::Environment environment,
                        const config::ProjectFileOverride& project_file, const DoctorServices& services);

}  // namespace lmr::commands::doctor

// The "Environment Variables:" blocks that close the long help of several
// command groups. Each is built once; declarations borrow it.
#pragma once

#include <string>

#include "cli/help_text.hpp"

namespace lmr::commands {

// Rows that recur across the blocks, written once.
namespace env_help {
inline constexpr cli::EnvVarLine kKeyring{
    "LUMORA_KEYRING", "Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain"};
inline constexpr cli::EnvVarLine kEnvTarget{"LUMORA_ENV",
                                            "Environment to target: local, dev, stg, prod (same as --env)"};
inline constexpr cli::EnvVarLine kApiToken{"LUMORA_API_TOKEN", "API token for authentication (overrides keychain)"};
inline constexpr cli::EnvVarLine kWorkersConfigFile{"LUMORA_WORKERS_CONFIG_FILE",
                                                    "Path to workers.json config file (same as --workers-config-file)"};
inline constexpr cli::EnvVarLine kWorkspaceId{"LUMORA_WORKSPACE_ID",
                                              "Workspace ID to operate on (overrides config default)"};
inline constexpr cli::EnvVarLine kWorkersBaseUrl{"LUMORA_BASE_URL", "Base URL for workers requests (default varies by --env)"};
inline constexpr cli::EnvVarLine kApiVersion{"LUMORA_API_VERSION",
                                             "Lumora-Version header to send (same as --lumora-version)"};
}  // namespace env_help

// `debug` and `doctor`: the variables that decide where the configuration is.
const std::string& configuration_env_vars_help();

// Most `workers` subcommands and the env set: the variables a workers
// command reads.
const std::string& workers_env_vars_help();

// The `apps` subcommands: the variables an app command reads (the app
// project file in place of workers.json).
const std::string& apps_env_vars_help();

// Commands that read the stored token and call the API base URL: `auth`,
// `tools` and `workers webhooks list`.
const std::string& token_env_vars_help();

// Commands that call the public API (data source queries, custom-block
// sampling).
const std::string& public_api_env_vars_help();

}  // namespace lmr::commands

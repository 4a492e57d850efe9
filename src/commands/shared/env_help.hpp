// The "Environment Variables:" blocks that close the long help of several
// command groups. Each is built once; declarations borrow it.
#pragma once

#include <string>

namespace lmr::commands {

// Most `workers` subcommands and the env set: the variables a workers
// command reads.
const std::string& workers_env_vars_help();

// Commands that read the stored token and call the API base URL: `auth`,
// `tools` and `workers webhooks list`.
const std::string& token_env_vars_help();

// Commands that call the public API (data source queries, custom-block
// sampling).
const std::string& public_api_env_vars_help();

}  // namespace lmr::commands

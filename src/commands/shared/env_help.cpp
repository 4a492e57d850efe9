/*
 * Builds the environment-variable help blocks, one function per block. Each keeps its text in a
 * function-local static: the first call formats the rows and later calls return the same string.
 * The references therefore stay valid until the program ends, and declarations can borrow them
 * without a copy. Rows come from the shared constants, or are written in place where a block needs
 * its own variable or wording.
 */
#include "commands/shared/env_help.hpp"

#include "cli/help_text.hpp"

namespace lmr::commands {

const std::string& workers_env_vars_help() {
    static const std::string text = cli::env_vars_help({
        commands::env_help::kApiToken,
        commands::env_help::kWorkersBaseUrl,
        commands::env_help::kEnvTarget,
        commands::env_help::kKeyring,
        commands::env_help::kWorkersConfigFile,
        commands::env_help::kWorkspaceId,
    });
    return text;
}

// Differs from the workers block by its app.json row, which stands second and takes the place of
// the workers.json row.
const std::string& apps_env_vars_help() {
    static const std::string text = cli::env_vars_help({
        commands::env_help::kApiToken,
        {"LUMORA_APPS_CONFIG_FILE", "Path to app.json config file (same as --apps-config-file)"},
        commands::env_help::kWorkersBaseUrl,
        commands::env_help::kEnvTarget,
        commands::env_help::kKeyring,
        commands::env_help::kWorkspaceId,
    });
    return text;
}

// Lists LUMORA_API_BASE_URL where the workers and apps blocks list LUMORA_BASE_URL.
const std::string& token_env_vars_help() {
    static const std::string text = cli::env_vars_help({
        {"LUMORA_API_BASE_URL", "Base URL for non-login API requests (default varies by --env)"},
        commands::env_help::kApiToken,
        commands::env_help::kEnvTarget,
        commands::env_help::kKeyring,
        commands::env_help::kWorkersConfigFile,
        commands::env_help::kWorkspaceId,
    });
    return text;
}

// The token and environment rows are spelled out because their wording differs from the shared
// ones; a change to those constants does not reach this block.
const std::string& public_api_env_vars_help() {
    static const std::string text = cli::env_vars_help({
        {"LUMORA_API_BASE_URL", "Base URL for public API requests (default varies by --env)"},
        {"LUMORA_API_DOCS_BASE_URL", "Base URL for OpenAPI lookups used to resolve the latest version"},
        {"LUMORA_API_TOKEN", "Override the token used for authentication"},
        commands::env_help::kApiVersion,
        {"LUMORA_ENV", "Environment to target for other CLI commands (same as --env)"},
        {"LUMORA_HOME", "Override the CLI state root for cache and config"},
        {"XDG_CACHE_HOME", "XDG base directory for cached OpenAPI specs (fallback)"},
        {"XDG_CONFIG_HOME", "XDG base directory for config/auth state (fallback)"},
    });
    return text;
}

const std::string& configuration_env_vars_help() {
    // The one call here that passes a second argument after the rows.
    static const std::string text = cli::env_vars_help(
        {
            env_help::kEnvTarget,
            {"LUMORA_HOME", "Override config directory path"},
            env_help::kKeyring,
            {"XDG_CONFIG_HOME", "XDG base directory for config (fallback)"},
        },
        23);
    return text;
}

}  // namespace lmr::commands

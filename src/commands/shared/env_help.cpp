#include "commands/shared/env_help.hpp"

#include "cli/help_text.hpp"

namespace lmr::commands {

const std::string& workers_env_vars_help() {
    static const std::string text = cli::env_vars_help({
        {"LUMORA_API_TOKEN", "API token for authentication (overrides keychain)"},
        {"LUMORA_BASE_URL", "Base URL for workers requests (default varies by --env)"},
        {"LUMORA_ENV", "Environment to target: local, dev, stg, prod (same as --env)"},
        {"LUMORA_KEYRING", "Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain"},
        {"LUMORA_WORKERS_CONFIG_FILE", "Path to workers.json config file (same as --workers-config-file)"},
        {"LUMORA_WORKSPACE_ID", "Workspace ID to operate on (overrides config default)"},
    });
    return text;
}

const std::string& token_env_vars_help() {
    static const std::string text = cli::env_vars_help({
        {"LUMORA_API_BASE_URL", "Base URL for non-login API requests (default varies by --env)"},
        {"LUMORA_API_TOKEN", "API token for authentication (overrides keychain)"},
        {"LUMORA_ENV", "Environment to target: local, dev, stg, prod (same as --env)"},
        {"LUMORA_KEYRING", "Set to 0 to use file-based auth (~/.config/lumora/auth.json) instead of OS keychain"},
        {"LUMORA_WORKERS_CONFIG_FILE", "Path to workers.json config file (same as --workers-config-file)"},
        {"LUMORA_WORKSPACE_ID", "Workspace ID to operate on (overrides config default)"},
    });
    return text;
}

const std::string& public_api_env_vars_help() {
    static const std::string text = cli::env_vars_help({
        {"LUMORA_API_BASE_URL", "Base URL for public API requests (default varies by --env)"},
        {"LUMORA_API_DOCS_BASE_URL", "Base URL for OpenAPI lookups used to resolve the latest version"},
        {"LUMORA_API_TOKEN", "Override the token used for authentication"},
        {"LUMORA_API_VERSION", "Lumora-Version header to send (same as --lumora-version)"},
        {"LUMORA_ENV", "Environment to target for other CLI commands (same as --env)"},
        {"LUMORA_HOME", "Override the CLI state root for cache and config"},
        {"XDG_CACHE_HOME", "XDG base directory for cached OpenAPI specs (fallback)"},
        {"XDG_CONFIG_HOME", "XDG base directory for config/auth state (fallback)"},
    });
    return text;
}

}  // namespace lmr::commands

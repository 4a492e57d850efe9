// Which workspace a command acts on, the token that authorises it and the
// service base URL, each from its fixed order of sources; and the records
// kept when a login completes or the default workspace changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/environment.hpp"
#include "config/token_store.hpp"
#include "config/workspaces.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::config {

// What service calls need, resolved once per command.
struct ServiceCredentials {
    std::string token;
    std::string base_url;
    std::string workspace_id;
};

enum class WorkspaceSource { EnvVar, ProjectFile, ConfigDefault };

// How `doctor` names a source.
std::string_view label(WorkspaceSource source);

struct ResolvedWorkspace {
    std::string id;
    WorkspaceSource source;
};

using ProjectFileOverride = std::optional<std::filesystem::path>;

// Base URL, workspace (the given one, else resolved) and its token.
Result<ServiceCredentials> resolve_service_credentials(const TokenStore& tokens, Environment environment,
                                                       const ProjectFileOverride& project_file,
                                                       const std::optional<std::string>& workspace_id);

// LUMORA_WORKSPACE_ID, else the project file's workspaceId, else the
// environment's default in config.json.
Result<ResolvedWorkspace> resolve_workspace_id(const EnvVars& env, Environment environment,
                                               const ProjectFileOverride& project_file);

// LUMORA_API_TOKEN, else the token stored for the workspace.
Result<std::string> resolve_workspace_token(const TokenStore& tokens, std::string_view workspace_id);

// LUMORA_API_TOKEN without resolving any workspace, else the stored token of
// the resolved workspace.
Result<std::string> resolve_api_token(const TokenStore& tokens, Environment environment,
                                      const ProjectFileOverride& project_file);

// Inside a sandbox that may block the keychain, the hint gets a second line
// pointing to the file token store.
std::string add_sandbox_keychain_hint(const EnvVars& env, std::string hint);

// "<name> (<id>)" for a signed-in workspace with a name, else the ID.
std::string format_workspace_label(const EnvVars& env, Environment environment, std::string_view workspace_id);

// Warns when a variable or the project file will keep overriding the new
// default workspace. Never fails.
void warn_on_workspace_mismatch(output::Console& console, Environment environment,
                                const ProjectFileOverride& project_file, std::string_view new_default);

// After the service confirmed a login: the token, the signed-in workspace
// and the new default, in that order; the first failure stops the rest.
Result<void> complete_login(const TokenStore& tokens, Environment environment, const std::string& workspace_id,
                            const std::string& name, std::string_view token);

// Switches the default to a workspace that is already signed in; false when
// no token is stored for it (nothing is changed then).
Result<bool> reuse_saved_workspace(output::Console& console, const TokenStore& tokens, Environment environment,
                                   const ProjectFileOverride& project_file, const WorkspaceEntry& entry);

}  // namespace lmr::config

/*
 * Decides which workspace and token a command uses by trying sources in a fixed order and stopping
 * at the first that answers. An environment variable outranks files and stored values, and a
 * source that fails to load ends the search with its error, not with the next source. The login
 * functions write the token, the workspace list and the default that later lookups read back.
 * After the default of a saved workspace changes, the same order of sources is walked again to
 * warn when a stronger one hides the new default.
 */
#include "config/credentials.hpp"

#include "config/global_config.hpp"
#include "config/project_file.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"

namespace lmr::config {

namespace {

constexpr std::string_view kSandboxNote =
    "The seatbelt sandbox policy is active, which may be blocking keychain access. This command may work if run "
    "outside the sandbox. Alternatively, the user can log in with `LUMORA_KEYRING=0 lmr login` and set "
    "LUMORA_KEYRING=0 via shell_environment_policy in their Codex config. See: "
    "https://developers.openai.com/codex/config-advanced#shell-environment-policy";

}  // namespace

std::string_view label(WorkspaceSource source) {
    switch (source) {
        case WorkspaceSource::EnvVar:
            return "LUMORA_WORKSPACE_ID";
        case WorkspaceSource::ProjectFile:
            return "workers.json";
        case WorkspaceSource::ConfigDefault:
            return "config default";
    }
    return "";
}

Result<ServiceCredentials> resolve_service_credentials(const TokenStore& tokens, Environment environment,
                                                       const ProjectFileOverride& project_file,
                                                       const std::optional<std::string>& workspace_id) {
    std::string base_url = resolve_app_base_url(tokens.env(), environment);
    std::string workspace;
    // A given ID, even an empty one, bypasses the variable, the project file and the configured
    // default. It does not bypass LUMORA_API_TOKEN, which still supplies the token below.
    if (workspace_id) {
        workspace = *workspace_id;
    } else {
        auto resolved = resolve_workspace_id(tokens.env(), environment, project_file);
        if (!resolved) return std::unexpected(resolved.error());
        workspace = std::move(resolved->id);
    }
    auto token = resolve_workspace_token(tokens, workspace);
    if (!token) return std::unexpected(token.error());
    return ServiceCredentials{std::move(*token), std::move(base_url), std::move(workspace)};
}

Result<ResolvedWorkspace> resolve_workspace_id(const EnvVars& env, Environment environment,
                                               const ProjectFileOverride& project_file) {
    // Returning here leaves the project file unread, so a broken workers.json does not stop a
    // command that has the variable set.
    if (auto id = read_env_var(env, "LUMORA_WORKSPACE_ID")) return ResolvedWorkspace{*id, WorkspaceSource::EnvVar};

    // The project file's own environment is not compared with the one
    // being resolved.
    auto project = load_workers_config(project_file);
    // Falling through to the default here could make the command act on a different workspace from
    // the one the project meant.
    if (!project) return std::unexpected(project.error());
    // No file, no workspaceId and an empty workspaceId are treated alike: the search moves on to
    // the default.
    if (*project && (*project)->workspace_id && !(*project)->workspace_id->empty()) {
        return ResolvedWorkspace{*(*project)->workspace_id, WorkspaceSource::ProjectFile};
    }

    auto config = load_config(env);
    if (!config) return std::unexpected(config.error());
    // An empty default is still the default.
    if (auto it = config->default_workspace_ids.find(std::string(name(environment)));
        it != config->default_workspace_ids.end()) {
        return ResolvedWorkspace{it->second, WorkspaceSource::ConfigDefault};
    }
    return fail(CliError::auth("No workspace selected.",
                               add_sandbox_keychain_hint(env, "Run `lmr login` first, or set LUMORA_WORKSPACE_ID.")));
}

Result<std::string> resolve_workspace_token(const TokenStore& tokens, std::string_view workspace_id) {
    // The variable's token is returned for whatever ID was passed, without comparing the two.
    if (auto token = read_env_var(tokens.env(), "LUMORA_API_TOKEN")) return *token;
    auto stored = tokens.get_stored_token(workspace_id);
    if (!stored) return std::unexpected(stored.error());
    // The outer result tells whether the store could be read, the inner optional whether it holds
    // a token. A store failure was returned above as its own error, so the login hint below
    // appears only when the token is absent.
    if (*stored) return std::move(**stored);
    return fail(CliError::auth("No auth token found for the current workspace.",
                               add_sandbox_keychain_hint(tokens.env(), "Run `lmr login` first, or set LUMORA_API_TOKEN.")));
}

Result<std::string> resolve_api_token(const TokenStore& tokens, Environment environment,
                                      const ProjectFileOverride& project_file) {
    // Checked before the workspace is resolved, so a token in the variable works even when no
    // workspace is selected. `resolve_workspace_token` makes the same check for callers that
    // already have an ID.
    if (auto token = read_env_var(tokens.env(), "LUMORA_API_TOKEN")) return *token;
    auto workspace = resolve_workspace_id(tokens.env(), environment, project_file);
    if (!workspace) return std::unexpected(workspace.error());
    return resolve_workspace_token(tokens, workspace->id);
}

std::string add_sandbox_keychain_hint(const EnvVars& env, std::string hint) {
    // Both variables must match. An unset one is an empty optional, which compares unequal to any
    // text, so the hint is then returned unchanged.
    if (read_env_var(env, "CODEX_CI") == "1" && read_env_var(env, "CODEX_SANDBOX") == "seatbelt") {
        hint += '\n';
        hint += kSandboxNote;
    }
    return hint;
}

std::string format_workspace_label(const EnvVars& env, Environment environment, std::string_view workspace_id) {
    auto entries = cached_workspaces_for_env(env, environment);
    // The label is only for display, so an unreadable list is not reported and the bare ID is
    // used.
    if (!entries) return std::string(workspace_id);
    for (const auto& entry : *entries) {
        if (entry.id != workspace_id) continue;
        // A match without a name ends the search and gives the bare ID, not " (<id>)".
        if (entry.name.empty()) break;
        // The name is the service's word, shown on the terminal.
        return output::sanitize_for_terminal(entry.name) + " (" + entry.id + ")";
    }
    return std::string(workspace_id);
}

// Follows the precedence of `resolve_workspace_id`, so at most one warning is printed, for the
// source that commands will really use.
void warn_on_workspace_mismatch(output::Console& console, Environment environment,
                                const ProjectFileOverride& project_file, std::string_view new_default) {
    const EnvVars& env = console.env;
    // An ID not signed in to is named as given: LUMORA_WORKSPACE_ID and the
    // project file are the user's words.
    auto label_of = [&](std::string_view id) { return output::with_visible_controls(format_workspace_label(env, environment, id)); };

    if (auto other = read_env_var(env, "LUMORA_WORKSPACE_ID")) {
        // The variable outranks the project file, so the file is not consulted even when it
        // differs: with the variable and the new default both "a" and workers.json saying "b",
        // commands use "a" and there is nothing to warn about.
        if (*other == new_default) return;
        std::string other_label = label_of(*other);
        print_warning(console, "Default workspace set to " + label_of(new_default) +
                                   ", but LUMORA_WORKSPACE_ID is set to " + other_label + ". Commands will use " +
                                   other_label + " until the variable is unset.");
        return;
    }

    auto project = load_workers_config(project_file);
    // A project file that fails to load is passed over silently here; the change of default has
    // already succeeded, and this function has no result to carry an error.
    if (!project || !*project) return;
    const auto& other = (*project)->workspace_id;
    if (!other || other->empty() || *other == new_default) return;
    std::string file = project_file ? output::shown_path(*project_file) : std::string("workers.json");
    std::string other_label = label_of(*other);
    print_warning(console, "Default workspace set to " + label_of(new_default) + ", but " + file + " selects " +
                               other_label + ". Commands in this project will use " + other_label + " until " + file +
                               " is updated or removed.");
}

Result<void> complete_login(const TokenStore& tokens, Environment environment, const std::string& workspace_id,
                            const std::string& name, std::string_view token) {
    // The token goes first, so a failure to store it leaves the previous default in place and no
    // default points to a workspace whose token was not saved. Nothing is rolled back: when a
    // later step fails, the token stays stored.
    if (auto stored = tokens.store_token(workspace_id, token); !stored) return stored;
    if (auto added = add_cached_workspace(tokens.env(), environment, workspace_id, name); !added) return added;
    return set_default_workspace(tokens.env(), environment, workspace_id);
}

Result<bool> reuse_saved_workspace(output::Console& console, const TokenStore& tokens, Environment environment,
                                   const ProjectFileOverride& project_file, const WorkspaceEntry& entry) {
    auto token = tokens.get_stored_token(entry.id);
    if (!token) return std::unexpected(token.error());
    // Returned before anything is written, so the caller can tell "log in first" from a store that
    // could not be read, which is an error.
    if (!*token) return false;
    // The default is saved before any message, so success is announced only for a change that was
    // written. The warning comes last because it speaks of the new default as already set.
    if (auto set = set_default_workspace(tokens.env(), environment, entry.id); !set) return std::unexpected(set.error());
    print_success(console, "Default workspace set to " + output::sanitize_for_terminal(entry.name));
    warn_on_workspace_mismatch(console, environment, project_file, entry.id);
    return true;
}

}  // namespace lmr::config

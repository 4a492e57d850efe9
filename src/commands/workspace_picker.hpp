// Choosing one of the signed-in workspaces of an environment: the terminal
// picker, its label rule, and the workspace choice and file writing of
// `apps link`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/environment.hpp"
#include "config/workspaces.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "platform/select_prompt.hpp"

namespace lmr::commands {

// True when two entries, in any order, have the same name (byte for byte).
bool has_duplicate_keys(const std::vector<config::WorkspaceEntry>& entries);

// The picker's item labels for a list sorted by name: every label is
// "<name> (<id>)" when two neighbours share a name, else every label is the
// name alone.
std::vector<std::string> workspace_labels(const std::vector<config::WorkspaceEntry>& entries);

// The picker's prompt: the labels, with the environment's default workspace
// of config.json preselected (the first item when there is none, it is not
// listed, or config.json cannot be read).
platform::SelectPrompt workspace_prompt(const EnvVars& env, config::Environment environment,
                                        const std::vector<config::WorkspaceEntry>& entries);

// Asks the user to choose among at least two entries; the chosen ID. The
// caller has made sure standard input and standard error are terminals.
Result<std::string> pick_workspace(output::Console& console, config::Environment environment,
                                   const std::vector<config::WorkspaceEntry>& entries);

// The workspace of a new app configuration: --workspace-id, else a valid
// LUMORA_WORKSPACE_ID, else the environment's signed-in workspaces (the
// picker when there are several and a terminal to ask on).
Result<std::string> select_workspace(output::Console& console, config::Environment environment,
                                     const std::optional<std::string>& workspace_option);

// `apps link`: writes a new app configuration at `path` for the existing
// app `worker_id`; an existing file is never overwritten.
Result<void> link_app_config(output::Console& console, config::Environment environment,
                             const std::filesystem::path& path, const std::string& worker_id,
                             const std::optional<std::string>& workspace_option);

}  // namespace lmr::commands

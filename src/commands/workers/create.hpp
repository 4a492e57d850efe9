// The interactive steps of creating a worker: which workspace, and its name.
#pragma once

#include <optional>
#include <string>

#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

// The workspace the user picks, when it is theirs to pick: not when
// LUMORA_WORKSPACE_ID or the project file names one, and only with two or
// more signed-in workspaces and a terminal to ask on. None leaves the choice
// to the usual workspace resolution.
Result<std::optional<std::string>> resolve_worker_workspace_id(CommandContext& context);

// Asks "Worker name" (default: the current directory's name) when the
// command may ask; otherwise a User error naming --name.
Result<std::string> prompt_worker_name(CommandContext& context);

}  // namespace lmr::commands::workers

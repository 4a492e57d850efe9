// The new-project flow's view of a command's context: its console, the
// HTTP client, the prompts and whether questions may be asked.
#pragma once

#include "commands/shared/command_context.hpp"
#include "projects/new_project.hpp"

namespace lmr::commands {

// Borrows from `context`, which must outlive the result.
projects::NewProjectServices new_project_services(CommandContext& context);

}  // namespace lmr::commands

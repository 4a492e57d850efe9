// `lmr workers tui` (alias `ui`): the worker dashboard on this terminal.
#pragma once

#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

Result<void> run_workers_tui_command(CommandContext& context);

}  // namespace lmr::commands::workers

// `lmr completions SHELL`: prints the script that registers the program's
// completion with the shell.
#pragma once

#include "cli/command.hpp"

namespace lmr::commands {

void add_completions_command(cli::Command& completions);

}  // namespace lmr::commands

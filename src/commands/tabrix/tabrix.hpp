// `lmr tabrix`: the Tabrix alpha. Declared ahead of its commands for its
// help; it answers that it is not available yet.
#pragma once

#include "cli/command.hpp"

namespace lmr::commands::tabrix {

void build_tabrix_command(cli::Command& tabrix);

}  // namespace lmr::commands::tabrix

// `lmr datasources`: query and resolve data sources. Declared ahead of its
// handlers for its help; each subcommand answers that it is not available yet.
#pragma once

#include "cli/command.hpp"

namespace lmr::commands {

void build_datasources_subcommands(cli::Command& datasources);

}  // namespace lmr::commands

// The `workers` command tree: the nineteen subcommands in the order of the
// help listing, each leaf declared with its options record and mounted with
// its handler (or answering that it is not available yet).
#pragma once

#include "cli/command.hpp"

namespace lmr::commands::workers {

// Adds the nineteen subcommands to the `workers` command.
void build_workers_subcommands(cli::Command& workers);

}  // namespace lmr::commands::workers

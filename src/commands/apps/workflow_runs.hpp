// `lmr apps workflows runs`: list, attempts, get, logs and cancel of an app's
// workflow runs.
#pragma once

#include "cli/command.hpp"

namespace lmr::commands::apps {

void build_workflow_runs_subcommands(cli::Command& runs);

}  // namespace lmr::commands::apps

/*
 * Sets up the `runs` group by passing it to declare_pending_group.
 */
#include "commands/apps/workflow_runs.hpp"

#include "commands/shared/handler.hpp"

namespace lmr::commands::apps {

void build_workflow_runs_subcommands(cli::Command& runs) { declare_pending_group(runs); }

}  // namespace lmr::commands::apps

// The `workers` command tree and the choice a parsed `workers` command line
// is read into. The nineteen subcommands keep one fixed order: the order of
// the help listing and of the alternatives of WorkersCommand.
#pragma once

#include <variant>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/shared/env_command.hpp"
#include "commands/workers/basic.hpp"
#include "commands/workers/capabilities.hpp"
#include "commands/workers/custom_blocks.hpp"
#include "commands/workers/databases.hpp"
#include "commands/workers/deploy.hpp"
#include "commands/workers/exec.hpp"
#include "commands/workers/new.hpp"
#include "commands/workers/oauth.hpp"
#include "commands/workers/runs.hpp"
#include "commands/workers/sync.hpp"
#include "commands/workers/webhooks.hpp"

namespace lmr::commands::workers {

// `workers tui` (also `ui`) takes nothing.
struct TuiArgs {
    bool operator==(const TuiArgs&) const = default;
};

using WorkersCommand = std::variant<CustomBlocksCommand,  // customblocks (hidden)
                                    CapabilitiesCommand,  // capabilities
                                    CreateArgs,           // create
                                    DatabasesCommand,     // databases
                                    DeleteArgs,           // delete, rm
                                    DeployArgs,           // deploy
                                    DownloadArgs,         // download
                                    NewArgs,              // new, init (hidden alias)
                                    EnvCommand,           // env
                                    ExecArgs,             // exec
                                    GetArgs,              // get
                                    OauthCommand,         // oauth
                                    RenameArgs,           // rename
                                    ListArgs,             // list, ls
                                    RunsCommand,          // runs
                                    SyncCommand,          // sync
                                    UsageArgs,            // usage
                                    WebhooksCommand,      // webhooks
                                    TuiArgs>;             // tui, ui (hidden alias)

// Adds the nineteen subcommands to the `workers` command.
void build_workers_subcommands(cli::Command& workers);

// Reads the matches of `workers`. A choice the tree cannot give is recorded
// as the matches' fault.
WorkersCommand read_workers_command(const cli::Matches& matches);

}  // namespace lmr::commands::workers

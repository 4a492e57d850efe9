/*
 * Assembles the `workers` command tree from functions that live with each area. A leaf's function
 * adds arguments and a handler, while a group's function adds further subcommands and is only
 * stored until the group is used. The `tui` command is built in place with its handler, without
 * either helper. The order of the calls is the order of the help listing, so a new line here
 * shifts the entries after it.
 */
#include "commands/workers/workers_command.hpp"

#include "commands/shared/handler.hpp"
#include "commands/workers/basic.hpp"
#include "commands/workers/capabilities/command.hpp"
#include "commands/workers/common.hpp"
#include "commands/workers/custom_block/command.hpp"
#include "commands/workers/databases/command.hpp"
#include "commands/workers/deploy/command.hpp"
#include "commands/workers/download.hpp"
#include "commands/workers/env/command.hpp"
#include "commands/workers/exec/command.hpp"
#include "commands/workers/new.hpp"
#include "commands/workers/oauth/command.hpp"
#include "commands/workers/runs/command.hpp"
#include "commands/workers/steps.hpp"
#include "commands/workers/sync/command.hpp"
#include "commands/workers/tui.hpp"
#include "commands/workers/webhooks/command.hpp"

namespace lmr::commands::workers {

namespace {

// A group command: it only holds subcommands, one of which must be chosen;
// given nothing it prints its help as a usage error. They are declared when
// the group is first used.
cli::Command group(cli::Text name, void (*add_subcommands)(cli::Command&), cli::Text about) {
    // The parameter is a plain function pointer, so a lambda with captures cannot be passed: a
    // builder has to work from the command it is given and from nothing else.
    return cli::Command(std::move(name)).about(std::move(about)).requires_subcommand().deferred(add_subcommands);
}

}  // namespace

void build_workers_subcommands(cli::Command& workers) {
    // `workers` itself is made by the caller, so the rule that group() applies to the commands it
    // creates has to be set here by hand.
    workers.set_subcommand_required();
    // Marked hidden, yet it is still added and counts among the nineteen.
    workers.add_subcommand(group("customblocks", build_custom_blocks_subcommands, "Manage custom blocks").hidden());
    workers.add_subcommand(group("capabilities", build_workers_capabilities_subcommands, "Inspect worker capabilities"));
    workers.add_subcommand(leaf("create", add_workers_create_args, "Create a worker without deploying"));
    workers.add_subcommand(
        group("databases", build_workers_databases_subcommands, "Manage database declarations and bindings"));
    workers.add_subcommand(leaf("delete", add_workers_delete_args, "Delete a worker").alias("rm"));
    workers.add_subcommand(leaf("deploy", add_workers_deploy_args, "Deploy a worker (create or update)"));
    workers.add_subcommand(
        leaf("download", add_workers_download_command, "Download the latest uploaded source into an empty directory"));
    // `init` is declared as a hidden alias, unlike `rm` and `ls`, and `ui` below is treated the
    // same way.
    workers.add_subcommand(leaf("new", add_workers_new_args, "Initialize a new worker project").hidden_alias("init"));
    workers.add_subcommand(group("env", build_workers_env_subcommands, "Manage worker environment variables"));
    workers.add_subcommand(leaf("exec", add_workers_exec_args, "Execute a worker capability"));
    workers.add_subcommand(leaf("get", add_workers_get_args, "Get a worker by ID"));
    workers.add_subcommand(group("oauth", build_workers_oauth_subcommands, "Manage OAuth connections for a worker"));
    workers.add_subcommand(leaf("rename", add_workers_rename_args, "Rename a worker"));
    workers.add_subcommand(leaf("list", add_workers_list_args, "List all workers in the current workspace").alias("ls"));
    workers.add_subcommand(group("runs", build_workers_runs_subcommands, "Manage worker runs"));
    workers.add_subcommand(group("sync", build_workers_sync_subcommands, "Manage worker syncs"));
    workers.add_subcommand(leaf("usage", add_workers_usage_args, "Show current-period AI credit usage for a worker"));
    // The deferral covers this group alone: once it is used, its builder adds `list` and fills the
    // nested `verification` group straight away.
    workers.add_subcommand(group("webhooks", build_workers_webhooks_subcommands, "Manage webhook capabilities"));
    workers.add_subcommand(
        cli::Command("tui").about("Interactive terminal UI").hidden_alias("ui").runs(workers_handler(run_workers_tui_command)));
}

}  // namespace lmr::commands::workers

#include "commands/workers/workers_command.hpp"

#include "commands/shared/handler.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "commands/workers/common.hpp"

namespace lmr::commands::workers {

namespace {

// A group command: it only holds subcommands, one of which must be chosen;
// given nothing it prints its help as a usage error. They are declared when
// the group is first used.
cli::Command group(cli::Text name, void (*add_subcommands)(cli::Command&), cli::Text about) {
    return cli::Command(std::move(name)).about(std::move(about)).requires_subcommand().deferred(add_subcommands);
}

}  // namespace

void build_workers_subcommands(cli::Command& workers) {
    workers.set_subcommand_required();
    // The handlers land with the workers commands; until then every one of
    // them answers that it is not available.
    workers.set_runs(not_yet_available());
    workers.add_subcommand(group("customblocks", build_custom_blocks_subcommands, "Manage custom blocks").hidden());
    workers.add_subcommand(group("capabilities", build_workers_capabilities_subcommands, "Inspect worker capabilities"));
    workers.add_subcommand(leaf("create", add_workers_create_args, "Create a worker without deploying"));
    workers.add_subcommand(
        group("databases", build_workers_databases_subcommands, "Manage database declarations and bindings"));
    workers.add_subcommand(leaf("delete", add_workers_delete_args, "Delete a worker").alias("rm"));
    workers.add_subcommand(leaf("deploy", add_workers_deploy_args, "Deploy a worker (create or update)"));
    workers.add_subcommand(
        leaf("download", add_workers_download_args, "Download the latest uploaded source into an empty directory"));
    workers.add_subcommand(leaf("new", add_workers_new_args, "Initialize a new worker project").hidden_alias("init"));
    workers.add_subcommand(group("env", build_env_subcommands, "Manage worker environment variables"));
    workers.add_subcommand(leaf("exec", add_workers_exec_args, "Execute a worker capability"));
    workers.add_subcommand(leaf("get", add_workers_get_args, "Get a worker by ID"));
    workers.add_subcommand(group("oauth", build_workers_oauth_subcommands, "Manage OAuth connections for a worker"));
    workers.add_subcommand(leaf("rename", add_workers_rename_args, "Rename a worker"));
    workers.add_subcommand(leaf("list", add_workers_list_args, "List all workers in the current workspace").alias("ls"));
    workers.add_subcommand(group("runs", build_workers_runs_subcommands, "Manage worker runs"));
    workers.add_subcommand(group("sync", build_workers_sync_subcommands, "Manage worker syncs"));
    workers.add_subcommand(leaf("usage", add_workers_usage_args, "Show current-period AI credit usage for a worker"));
    workers.add_subcommand(group("webhooks", build_workers_webhooks_subcommands, "Manage webhook capabilities"));
    workers.add_subcommand(cli::Command("tui").about("Interactive terminal UI").hidden_alias("ui"));
}

WorkersCommand read_workers_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    if (!sub) return TuiArgs{};
    std::string_view name = m.subcommand_name();
    if (name == "customblocks") return read_custom_blocks_command(*sub);
    if (name == "capabilities") return read_workers_capabilities_command(*sub);
    if (name == "create") return read_workers_create_args(*sub);
    if (name == "databases") return read_workers_databases_command(*sub);
    if (name == "delete") return read_workers_delete_args(*sub);
    if (name == "deploy") return read_workers_deploy_args(*sub);
    if (name == "download") return read_workers_download_args(*sub);
    if (name == "new") return read_workers_new_args(*sub);
    if (name == "env") return read_env_command(*sub);
    if (name == "exec") return read_workers_exec_args(*sub);
    if (name == "get") return read_workers_get_args(*sub);
    if (name == "oauth") return read_workers_oauth_command(*sub);
    if (name == "rename") return read_workers_rename_args(*sub);
    if (name == "list") return read_workers_list_args(*sub);
    if (name == "runs") return read_workers_runs_command(*sub);
    if (name == "sync") return read_workers_sync_command(*sub);
    if (name == "usage") return read_workers_usage_args(*sub);
    if (name == "webhooks") return read_workers_webhooks_command(*sub);
    if (name == "tui") return TuiArgs{};
    unrecognized_subcommand(m);
    return TuiArgs{};
}

}  // namespace lmr::commands::workers

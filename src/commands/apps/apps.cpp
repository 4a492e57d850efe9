/*
 * Assembles the `apps` command group and later adjusts the finished tree in place.
 * build_apps_subcommands fills the group it is given, while reveal_apps finds nodes by name, so it
 * has an effect only once the group is mounted under the root.
 */
#include "commands/apps/apps.hpp"

#include "commands/apps/deploy.hpp"
#include "commands/apps/env.hpp"
#include "commands/apps/link.hpp"
#include "commands/apps/new.hpp"
#include "commands/apps/workflows/workflows.hpp"
#include "commands/shared/env_command.hpp"
#include "commands/shared/handler.hpp"

namespace lmr::commands::apps {

void build_apps_subcommands(cli::Command& apps) {
    apps.set_subcommand_required();
    cli::Command env = cli::Command("env").about("Manage app environment variables").requires_subcommand();
    build_env_subcommands(env, apps_env_handlers());
    cli::Command link = cli::Command("link").about("Link this directory to an existing app");
    add_apps_link_args(link);
    cli::Command workflows = cli::Command("workflows").about("Manage app workflows").requires_subcommand();
    build_apps_workflows_subcommands(workflows);

    apps.add_subcommand(apps_new_command());
    apps.add_subcommand(std::move(link));
    apps.add_subcommand(apps_deploy_command());
    apps.add_subcommand(std::move(env));
    apps.add_subcommand(std::move(workflows));
}

void reveal_apps(cli::Command& root) {
    // Done before the env lookup, so the option is shown even in a tree that has no `apps env`.
    if (cli::Arg* option = root.find_arg("apps_config_file")) option->set_hidden(false);
    cli::Command* apps = root.subcommand_named("apps");
    cli::Command* env = apps ? apps->subcommand_named("env") : nullptr;
    if (!env) return;
    // Taken by reference, so the new wording lands in the tree itself and not in a copy.
    for (auto& sub : env->subcommands()) rewrite_apps_env_subcommand(sub);
}

}  // namespace lmr::commands::apps

#include "commands/apps/apps.hpp"

#include "commands/apps/env.hpp"
#include "commands/shared/env_command.hpp"
#include "commands/shared/handler.hpp"
#include "completions/completers.hpp"
#include "ids/value_parsers.hpp"

namespace lmr::commands::apps {

void build_apps_subcommands(cli::Command& apps) {
    apps.set_subcommand_required();
    cli::Command env = cli::Command("env").about("Manage app environment variables").requires_subcommand();
    build_env_subcommands(env, apps_env_handlers());
    apps.add_subcommand(pending_command("new").about("Initialize a new app project").hidden_alias("init"));
    apps.add_subcommand(pending_command("link")
                            .about("Link this directory to an existing app")
                            // Declared ahead of the rest of its grammar for its completer.
                            .arg(cli::Arg::option("workspace_id")
                                     .help("Workspace ID (select from signed-in workspaces if omitted)")
                                     .parse_with(ids::parse_workspace_id_arg)
                                     .completer(completions::complete_signed_in_workspace_ids)));
    apps.add_subcommand(pending_command("deploy").about("Deploy an app (create or update)"));
    apps.add_subcommand(std::move(env));
    apps.add_subcommand(pending_command("workflows").about("Manage app workflows").help_when_bare());
}

void reveal_apps(cli::Command& root) {
    if (cli::Arg* option = root.find_arg("apps_config_file")) option->set_hidden(false);
    cli::Command* apps = root.subcommand_named("apps");
    cli::Command* env = apps ? apps->subcommand_named("env") : nullptr;
    if (!env) return;
    for (auto& sub : env->subcommands()) rewrite_apps_env_subcommand(sub);
}

}  // namespace lmr::commands::apps

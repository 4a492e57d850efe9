#include "commands/shared/env_command.hpp"

#include "cli/help_text.hpp"
#include "ids/value_parsers.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/subcommand_choice.hpp"

namespace lmr::commands {

namespace {

constexpr std::string_view kWorkerIdHelp = "The ID of the worker (reads from workers.json if omitted)";

// The worker ID, as --worker-id or as the positional.
cli::Arg worker_id_option() { return cli::Arg::option("worker_id").help(kWorkerIdHelp).parse_with(ids::parse_worker_id_arg); }
cli::Arg worker_id_positional() {
    return cli::Arg::positional("worker_id").help(kWorkerIdHelp).parse_with(ids::parse_worker_id_arg);
}

cli::Arg yes_flag() { return cli::Arg::flag("yes").help("Skip confirmation prompt"); }

}  // namespace

void add_env_set_args(cli::Command& command) {
    command.add_arg(worker_id_option());
    command.add_arg(
        cli::Arg::positional("vars").help("Environment variable key-value pairs (KEY=VALUE)").required().multiple());
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

void add_env_list_args(cli::Command& command) {
    command.add_arg(worker_id_positional());
    command.add_arg(cli::Arg::flag("json").help("Output as JSON").conflicts_with("plain"));
    command.add_arg(cli::Arg::flag("plain").help("Output as tab-separated values with no headers").conflicts_with("json"));
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

void add_env_unset_args(cli::Command& command) {
    command.add_arg(worker_id_option());
    command.add_arg(cli::Arg::positional("key").help("The environment variable key to unset").required());
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

void add_env_pull_args(cli::Command& command) {
    command.add_arg(worker_id_positional());
    command.add_arg(cli::Arg::option("file").help("Path to the .env file to write").default_value(".env").path());
    command.add_arg(
        cli::Arg::flag("no_file").help("Print env vars to stdout instead of writing to a file").conflicts_with("file"));
    command.add_arg(yes_flag());
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

void add_env_push_args(cli::Command& command) {
    command.add_arg(worker_id_positional());
    command.add_arg(cli::Arg::option("file").help("Path to the .env file to read").default_value(".env").path());
    command.add_arg(yes_flag());
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

void build_env_subcommands(cli::Command& env) {
    cli::Command set("set");
    add_env_set_args(set);
    set.set_about("Set one or more environment variables for a worker");
    cli::Command list = cli::Command("list").alias("ls");
    add_env_list_args(list);
    list.set_about("List environment variables for a worker");
    cli::Command unset = cli::Command("unset").alias("delete").alias("rm");
    add_env_unset_args(unset);
    unset.set_about("Unset an environment variable for a worker");
    cli::Command pull("pull");
    add_env_pull_args(pull);
    pull.set_about("Pull remote environment variables into a local .env file");
    cli::Command push("push");
    add_env_push_args(push);
    push.set_about("Push local .env file to remote environment variables");
    env.add_subcommand(std::move(set));
    env.add_subcommand(std::move(list));
    env.add_subcommand(std::move(unset));
    env.add_subcommand(std::move(pull));
    env.add_subcommand(std::move(push));
}

env_set::Args read_env_set_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"), .vars = m.texts("vars")};
}

env_list::Args read_env_list_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"), .json = m.flag("json"), .plain = m.flag("plain")};
}

env_unset::Args read_env_unset_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"), .key = m.required<std::string>("key")};
}

env_pull::Args read_env_pull_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"),
            .file = m.required<std::string>("file"),
            .no_file = m.flag("no_file"),
            .yes = m.flag("yes")};
}

env_push::Args read_env_push_args(const cli::Matches& m) {
    return {.worker_id = m.text("worker_id"), .file = m.required<std::string>("file"), .yes = m.flag("yes")};
}

EnvCommand read_env_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    if (!sub) return env_set::Args{};
    std::string_view name = m.subcommand_name();
    if (name == "set") return read_env_set_args(*sub);
    if (name == "list") return read_env_list_args(*sub);
    if (name == "unset") return read_env_unset_args(*sub);
    if (name == "pull") return read_env_pull_args(*sub);
    if (name == "push") return read_env_push_args(*sub);
    unrecognized_subcommand(m);
    return env_set::Args{};
}

void rewrite_apps_env_subcommand(cli::Command& subcommand) {
    std::string_view name = subcommand.name();
    if (name == "set") subcommand.set_about("Set one or more environment variables for an app");
    if (name == "list") subcommand.set_about("List environment variables for an app");
    if (name == "unset") subcommand.set_about("Unset an environment variable for an app");
    subcommand.set_after_long_help(apps_env_vars_help());
    if (cli::Arg* worker_id = subcommand.find_arg("worker_id")) {
        worker_id->set_help("The ID of the app's worker (reads from app.json if omitted)");
    }
}

}  // namespace lmr::commands

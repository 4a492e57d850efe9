/*
 * Declares the arguments and help of the five env subcommands and mounts them on a parent command.
 * Each add_env_*_args function binds arguments to the fields of its own record, through small
 * templates where the same argument recurs in several records. build_env_subcommands then
 * completes each command with its about text and handler before moving it into the parent.
 * rewrite_apps_env_subcommand works on a subcommand that already has its arguments and changes
 * wording only, so bindings and handlers stay as mounted.
 */
#include "commands/shared/env_command.hpp"

#include "cli/help_text.hpp"
#include "cli/matches.hpp"
#include "ids/value_parsers.hpp"
#include "commands/shared/env_help.hpp"

namespace lmr::commands {

namespace {

constexpr std::string_view kWorkerIdHelp = "The ID of the worker (reads from workers.json if omitted)";

// The worker ID, as --worker-id or as the positional.
template <class Record>
cli::Arg worker_id_option(std::optional<std::string> Record::*field) {
    // `Record` is deduced from the member pointer, so passing `&env_set::Args::worker_id` binds to
    // env_set::Args and one declaration serves unrelated record types.
    return cli::Arg::option("worker_id").help(kWorkerIdHelp).parse_with(ids::parse_worker_id_arg).bind(field);
}
// For list, pull and push, which have no other positional. The set and unset commands use their
// positionals for the pairs and the key, so there the worker ID has to be an option.
template <class Record>
cli::Arg worker_id_positional(std::optional<std::string> Record::*field) {
    return cli::Arg::positional("worker_id").help(kWorkerIdHelp).parse_with(ids::parse_worker_id_arg).bind(field);
}

// The `.env` file read or written, `.env` by default.
template <class Record>
cli::Arg file_option(std::filesystem::path Record::*field, cli::Text help) {
    // The default fills the field when the option is absent, which is why the records hold a plain
    // path and not an optional one.
    return cli::Arg::option("file").help(std::move(help)).default_value(".env").path().bind(field);
}

template <class Record>
cli::Arg yes_flag(bool Record::*field) {
    return cli::Arg::flag("yes").help("Skip confirmation prompt").bind(field);
}

}  // namespace

void add_env_set_args(cli::Command& command) {
    command.add_arg(worker_id_option(&env_set::Args::worker_id));
    // Every bare word is taken as a pair: `A=1 B=2` gives two entries in `vars`. Being required
    // keeps the list from being empty; no KEY=VALUE check happens here.
    command.add_arg(cli::Arg::positional("vars")
                        .help("Environment variable key-value pairs (KEY=VALUE)")
                        .required()
                        .multiple()
                        .bind(&env_set::Args::vars));
    // Borrowing is sound because the help string is a function-local static that lives until the
    // program ends.
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

void add_env_list_args(cli::Command& command) {
    command.add_arg(worker_id_positional(&env_list::Args::worker_id));
    command.add_arg(cli::Arg::flag("json").help("Output as JSON").conflicts_with("plain").bind(&env_list::Args::json));
    command.add_arg(cli::Arg::flag("plain")
                        .help("Output as tab-separated values with no headers")
                        .conflicts_with("json")
                        .bind(&env_list::Args::plain));
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

void add_env_unset_args(cli::Command& command) {
    command.add_arg(worker_id_option(&env_unset::Args::worker_id));
    command.add_arg(
        cli::Arg::positional("key").help("The environment variable key to unset").required().bind(&env_unset::Args::key));
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

void add_env_pull_args(cli::Command& command) {
    command.add_arg(worker_id_positional(&env_pull::Args::worker_id));
    command.add_arg(file_option(&env_pull::Args::file, "Path to the .env file to write"));
    // The conflict with `file` is declared on this side only, since file_option is shared with
    // push, which has no such flag.
    command.add_arg(cli::Arg::flag("no_file")
                        .help("Print env vars to stdout instead of writing to a file")
                        .conflicts_with("file")
                        .bind(&env_pull::Args::no_file));
    command.add_arg(yes_flag(&env_pull::Args::yes));
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

void add_env_push_args(cli::Command& command) {
    command.add_arg(worker_id_positional(&env_push::Args::worker_id));
    command.add_arg(file_option(&env_push::Args::file, "Path to the .env file to read"));
    command.add_arg(yes_flag(&env_push::Args::yes));
    command.set_after_long_help(cli::Text::borrowed(workers_env_vars_help()));
}

void build_env_subcommands(cli::Command& env, const EnvHandlers& handlers) {
    cli::Command set("set");
    add_env_set_args(set);
    set.set_about("Set one or more environment variables for a worker");
    // The aliases, `ls` here and `delete` and `rm` for unset, lead to the same command, so they
    // share its arguments and handler.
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
    // Handlers are mounted before the moves below, after which the local commands must no longer
    // be used.
    set.set_runs(handlers.set);
    list.set_runs(handlers.list);
    unset.set_runs(handlers.unset);
    pull.set_runs(handlers.pull);
    push.set_runs(handlers.push);
    env.add_subcommand(std::move(set));
    env.add_subcommand(std::move(list));
    env.add_subcommand(std::move(unset));
    env.add_subcommand(std::move(pull));
    env.add_subcommand(std::move(push));
}

void rewrite_apps_env_subcommand(cli::Command& subcommand) {
    // The comparisons use the subcommand's main name, not its aliases. For pull and push none of
    // the three matches, so they keep their about texts but still get the app help block and
    // worker ID help below.
    std::string_view name = subcommand.name();
    if (name == "set") subcommand.set_about("Set one or more environment variables for an app");
    if (name == "list") subcommand.set_about("List environment variables for an app");
    if (name == "unset") subcommand.set_about("Unset an environment variable for an app");
    subcommand.set_after_long_help(cli::Text::borrowed(apps_env_vars_help()));
    // Finds the argument whether it was declared as an option or a positional, as both carry the
    // name `worker_id`; a subcommand without one is left alone.
    if (cli::Arg* worker_id = subcommand.find_arg("worker_id")) {
        worker_id->set_help("The ID of the app's worker (reads from app.json if omitted)");
    }
}

}  // namespace lmr::commands

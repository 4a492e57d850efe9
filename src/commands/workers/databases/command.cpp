/*
 * Declares the attach, detach and list subcommands, tying each argument to a struct member and
 * each command to the function that runs it. build_workers_databases_subcommands registers the
 * three, and each add function then describes one of them and ends by setting its handler. Within
 * one command the bound members and the handler's parameter must belong to the same args struct,
 * because that struct is what carries the parsed values to the handler.
 */
#include "commands/workers/databases/command.hpp"

#include "ids/value_parsers.hpp"
#include "commands/workers/common.hpp"
#include "commands/workers/steps.hpp"

namespace lmr::commands::workers {

namespace {

constexpr char kDatabaseKeyHelp[] = "The database key declared in the worker manifest";

}  // namespace

void add_workers_databases_attach_args(cli::Command& command) {
    command.add_arg(
        cli::Arg::positional("database_key").help(kDatabaseKeyHelp).required().bind(&DatabasesAttachArgs::database_key));
    // Parsing accepts an ID or a link; the run function still resolves the bound value to a data
    // source before it is sent.
    command.add_arg(cli::Arg::positional("database")
                        .help("The Lumora data source ID, or a link to the database")
                        .required()
                        .parse_with(ids::parse_database_id_or_url_arg)
                        .bind(&DatabasesAttachArgs::database));
    command.add_arg(worker_id_option(&DatabasesAttachArgs::worker_id, kWorkerIdConfiguredFileHelp));
    command.add_arg(cli::Arg::flag("yes").help("Attach without confirmation").bind(&DatabasesAttachArgs::yes));
    add_json_plain<DatabasesAttachArgs>(command);
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_databases_attach));
}

void add_workers_databases_detach_args(cli::Command& command) {
    // Needed only when data_source is missing, and data_source in turn refuses to stand beside a
    // key. The detach handler counts on getting one of the two.
    command.add_arg(cli::Arg::positional("database_key")
                        .help(kDatabaseKeyHelp)
                        .required_unless("data_source")
                        .bind(&DatabasesDetachArgs::database_key));
    command.add_arg(cli::Arg::option("data_source")
                        .value_name("DATABASE")
                        .help("Detach by the attached Lumora data source ID or database link instead of a manifest key")
                        .parse_with(ids::parse_database_id_or_url_arg)
                        .conflicts_with("database_key")
                        .bind(&DatabasesDetachArgs::data_source));
    // An option here, so that it cannot be mistaken for the positional database key.
    command.add_arg(worker_id_option(&DatabasesDetachArgs::worker_id, kWorkerIdConfiguredFileHelp));
    command.add_arg(cli::Arg::flag("yes").help("Detach without confirmation").bind(&DatabasesDetachArgs::yes));
    add_json_plain<DatabasesDetachArgs>(command);
    set_workers_env_help(command);
    command.set_runs(workers_handler(run_workers_databases_detach));
}

void add_workers_databases_list_args(cli::Command& command) {
    // With no other positional to compete with, the worker ID can be given bare.
    command.add_arg(worker_id_positional(&DatabasesListArgs::worker_id, kWorkerIdConfiguredFileHelp));
    add_json_plain<DatabasesListArgs>(command);
    set_workers_env_help(command);
    // This handler takes DatabasesListArgs, which has no `yes` member, so no such flag is declared
    // above.
    command.set_runs(workers_handler(run_workers_databases_list));
}

// Each leaf pairs a name with the add function that fills it in, handler included, so adding a
// subcommand takes one more entry here and no separate dispatch.
void build_workers_databases_subcommands(cli::Command& databases) {
    databases.add_subcommand(
        leaf("attach", add_workers_databases_attach_args, "Attach an existing Lumora database to a worker database key"));
    databases.add_subcommand(
        leaf("detach", add_workers_databases_detach_args, "Detach a bound Lumora database from a worker database key"));
    databases.add_subcommand(
        leaf("list", add_workers_databases_list_args, "List a worker's declared databases and their binding status")
            .alias("ls"));
}

}  // namespace lmr::commands::workers

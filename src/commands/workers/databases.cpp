/*
 * Declares the arguments of the attach, detach and list subcommands and turns a finished parse
 * into the matching argument struct. The add functions and build_workers_databases_subcommands
 * describe the command line; after parsing, read_workers_databases_command picks a reader by
 * subcommand name. The two halves are joined only by strings, so an argument renamed in its add
 * function must be renamed in its reader as well.
 */
#include "commands/workers/databases.hpp"

#include "ids/value_parsers.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "commands/workers/common.hpp"

namespace lmr::commands::workers {

namespace {

constexpr char kDatabaseKeyHelp[] = "The database key declared in the worker manifest";

}  // namespace

void add_workers_databases_attach_args(cli::Command& command) {
    // Both positionals are required, which is what lets the reader fetch them with m.required
    // instead of as optional text.
    command.add_arg(cli::Arg::positional("database_key").help(kDatabaseKeyHelp).required());
    command.add_arg(cli::Arg::positional("database")
                        .help("The Lumora data source ID, or a link to the database")
                        .required()
                        .parse_with(ids::parse_database_id_or_url_arg));
    command.add_arg(worker_id_option(kWorkerIdConfiguredFileHelp));
    command.add_arg(cli::Arg::flag("yes").help("Attach without confirmation"));
    add_output_flags(command);
    set_workers_env_help(command);
}

void add_workers_databases_detach_args(cli::Command& command) {
    // This rule and the conflict declared on data_source work as a pair: the first refuses a
    // command that names neither, the second one that names both. Dropping either would break the
    // promise that exactly one names the database.
    command.add_arg(cli::Arg::positional("database_key").help(kDatabaseKeyHelp).required_unless("data_source"));
    command.add_arg(cli::Arg::option("data_source")
                        .value_name("DATABASE")
                        .help("Detach by the attached Lumora data source ID or database link instead of a manifest key")
                        .parse_with(ids::parse_database_id_or_url_arg)
                        .conflicts_with("database_key"));
    command.add_arg(worker_id_option(kWorkerIdConfiguredFileHelp));
    command.add_arg(cli::Arg::flag("yes").help("Detach without confirmation"));
    add_output_flags(command);
    set_workers_env_help(command);
}

void add_workers_databases_list_args(cli::Command& command) {
    // The worker ID is a positional here because list has no other; attach and detach take it as
    // an option and keep their positionals for the database.
    command.add_arg(worker_id_positional(kWorkerIdConfiguredFileHelp));
    add_output_flags(command);
    set_workers_env_help(command);
}

// The names registered here are the ones read_workers_databases_command compares against, so a new
// subcommand needs a branch there too.
void build_workers_databases_subcommands(cli::Command& databases) {
    databases.add_subcommand(
        leaf("attach", add_workers_databases_attach_args, "Attach an existing Lumora database to a worker database key"));
    databases.add_subcommand(
        leaf("detach", add_workers_databases_detach_args, "Detach a bound Lumora database from a worker database key"));
    databases.add_subcommand(
        leaf("list", add_workers_databases_list_args, "List a worker's declared databases and their binding status")
            .alias("ls"));
}

DatabasesCommand read_workers_databases_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    // Without a chosen subcommand the result is a default-constructed command.
    if (!sub) return {};
    std::string_view name = m.subcommand_name();
    if (name == "attach") return read_workers_databases_attach_args(*sub);
    if (name == "detach") return read_workers_databases_detach_args(*sub);
    if (name == "list") return read_workers_databases_list_args(*sub);
    // Reached when a subcommand was chosen but no branch above knows its name, as when one is
    // registered without a reader.
    unrecognized_subcommand(m);
    return {};
}

DatabasesAttachArgs read_workers_databases_attach_args(const cli::Matches& m) {
    return {.database_key = m.required<std::string>("database_key"),
            .database = m.required<std::string>("database"),
            .worker_id = m.text("worker_id"),
            .yes = m.flag("yes"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

DatabasesDetachArgs read_workers_databases_detach_args(const cli::Matches& m) {
    // Key and data source are both read as optional, since a valid command line carries just one
    // of them.
    return {.database_key = m.text("database_key"),
            .data_source = m.text("data_source"),
            .worker_id = m.text("worker_id"),
            .yes = m.flag("yes"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

DatabasesListArgs read_workers_databases_list_args(const cli::Matches& m) {
    // There is no "yes" to read: list asks for no confirmation and does not declare the flag.
    return {.worker_id = m.text("worker_id"), .json = m.flag("json"), .plain = m.flag("plain")};
}

}  // namespace lmr::commands::workers

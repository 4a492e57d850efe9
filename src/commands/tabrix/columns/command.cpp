/*
 * Builds the command-line tree for the column commands and ties each command to the code that runs
 * it. Every subcommand is put together the same way: arguments, output options, long help, a
 * reader paired with a runner, a one-line description, and then a move into the parent node. When
 * a command runs, its reader turns the parsed matches into a plain option record for the runner.
 * The argument names are the link between the two halves, so a name changed in the builder must be
 * changed in the reader too. The help texts are built once and shared by reference.
 */
#include "commands/tabrix/columns/command.hpp"

#include "cli/help_text.hpp"
#include "commands/tabrix/runner.hpp"
#include "ids/value_parsers.hpp"
#include "completions/completers.hpp"

namespace lmr::commands::tabrix {

namespace {

using cli::Arg;
using cli::Command;

// The column commands name the service "TABRIX" in their environment block.
const std::string& columns_environment_block() {
    // Built on the first call and kept until the program ends, so the references handed out here
    // and by the help functions below stay valid for the borrowed texts in the command tree.
    static const std::string text = environment_block("TABRIX");
    return text;
}

// The headings of `optimize` and `unoptimize` are plain lines.
const std::string& optimize_after_help() {
    // The adjacent literals join into one before the `+`, which then appends the environment block
    // as a std::string. Each line break is written at the start of the next literal, so a line
    // added here needs its own.
    static const std::string text = "Response:"
                                    "\n  JSON has tableId, columnId, ready, and indexes. Each index has id when"
                                    "\n  assigned, name, accessMethod, target, and status."
                                    "\n"
                                    "\nCoverage:"
                                    "\n  Creates or reuses the indexes for supported filters and sorting."
                                    "\n  Select and multi-select columns may need two indexes. Text search and"
                                    "\n  substring filters are not covered. Compound view optimization is separate."
                                    "\n"
                                    "\nExecution:"
                                    "\n  Runs by default. --dry-run only reads the plan and current build status."
                                    "\n  --wait polls until ready; --timeout sets the wait budget in seconds."
                                    "\n  A timeout does not cancel the background build. Repeat optimize to retry."
                                    "\n\n" +
                                    columns_environment_block();
    return text;
}

const std::string& unoptimize_after_help() {
    // The promises made here are repeated in the prompt and success message of the runner in
    // optimize.cpp, so a change to what is removed has to reach all of them.
    static const std::string text = "Confirmation:"
                                    "\n  Removes only the column optimization indexes, preserving column data and"
                                    "\n  unrelated indexes. Use --yes to skip confirmation. Repeating is safe."
                                    "\n\n" +
                                    columns_environment_block();
    return text;
}

const std::string& create_after_help() {
    // Headings here go through cli::help_heading, unlike those of the two optimization commands.
    // The rules that tie --option and --related-collection-id to certain column types are stated
    // as text: the declarations below do not link those options to --type, and read_create passes
    // on what was given.
    static const std::string text = cli::help_heading("Names and Titles:") +
                                    "\n  --name is a stable identifier that cannot be changed later; --title is"
                                    "\n  mutable display text that `lmr tabrix columns update` rewrites. Each"
                                    "\n  --option NAME=TITLE pair splits the same way, and NAME is what row"
                                    "\n  values and select filters use."
                                    "\n\n" +
                                    cli::help_heading("Select Options:") +
                                    "\n  --option is repeatable and valid only with --type select or"
                                    "\n  multi-select. No imperative command changes a column's options after"
                                    "\n  creation; use a table declaration (`lmr tabrix tables plan`)."
                                    "\n\n" +
                                    cli::help_heading("Mutability:") +
                                    "\n  --mutability defaults to read-only and records whether a column's cells"
                                    "\n  may be updated after they are written. Changing it later is a"
                                    "\n  declaration change (`lmr tabrix tables plan`), not a `columns update`."
                                    "\n\n" +
                                    cli::help_heading("Related Collection:") +
                                    "\n  --related-collection-id is required for relation and"
                                    "\n  array-relation columns. It restricts values to rows in that Lumora"
                                    "\n  collection. Pass a non-nil collection UUID; dashed or dashless IDs are"
                                    "\n  normalized to lowercase dashed form. Change it later with a table"
                                    "\n  declaration. Successful column creation and `tables get` calls cache"
                                    "\n  related collection IDs for"
                                    "\n  shell completion in the selected workspace."
                                    "\n\n" +
                                    cli::help_heading("Retries:") +
                                    "\n  If the response is lost the outcome is unknown. Read"
                                    "\n  `lmr tabrix tables get <TABLE_ID>` before retrying."
                                    "\n\n" +
                                    columns_environment_block();
    return text;
}

const std::string& delete_after_help() {
    // The whole text comes from the deletion help, with only the service name supplied here, so
    // the environment block is not appended as it is for the other commands.
    static const std::string text = deletion_after_help("TABRIX");
    return text;
}

// TABLE_ID, completed from the table cache for the optimisation commands only.
Arg table_id(bool completed) {
    // The positional is required in both forms, and the flag changes nothing but shell completion.
    // The ID "table_id" is the key the readers below look up.
    Arg arg = Arg::positional("table_id").help("Table ID").required();
    if (completed) return std::move(arg).completer(completions::complete_tabrix_table_ids);
    return arg;
}

// Shared by the four commands that act on an existing column; `create` has no column ID to take.
Arg column_id() { return Arg::positional("column_id").help("Column ID").required(); }

// The designated initializers must keep the field order of OptimizeColumnArgs, as C++ requires,
// and the same holds for the other readers. `timeout` can be read as required although the user
// may leave it out, because its declaration supplies a default.
OptimizeColumnArgs read_optimize(const cli::Matches& m) {
    return {.table_id = m.required<std::string>("table_id"),
            .column_id = m.required<std::string>("column_id"),
            .dry_run = m.flag("dry_run"),
            .wait = m.flag("wait"),
            .timeout = m.required<std::uint64_t>("timeout"),
            .output = read_output_args(m)};
}

// `yes` is only carried along here; the prompt it skips belongs to the runner.
UnoptimizeColumnArgs read_unoptimize(const cli::Matches& m) {
    return {.table_id = m.required<std::string>("table_id"),
            .column_id = m.required<std::string>("column_id"),
            .yes = m.flag("yes"),
            .output = read_output_args(m)};
}

// The keys are argument names, not flag spellings: "column_type" is typed as --type and "options"
// as --option. The related collection is read with `get`, not `required`, since it may be absent,
// while `mutability` can rely on its declared default.
CreateColumnArgs read_create(const cli::Matches& m) {
    return {.table_id = m.required<std::string>("table_id"),
            .name = m.required<std::string>("name"),
            .title = m.required<std::string>("title"),
            .column_type = m.required<records::ColumnType>("column_type"),
            .related_collection_id = m.get<std::string>("related_collection_id"),
            .mutability = m.required<records::ColumnMutability>("mutability"),
            .options = m.get_all<SelectOptionSpec>("options"),
            .output = read_output_args(m)};
}

// The title is the one property this command carries, and it is required, so an update without a
// change to make is refused while parsing.
UpdateColumnArgs read_update(const cli::Matches& m) {
    return {.table_id = m.required<std::string>("table_id"),
            .column_id = m.required<std::string>("column_id"),
            .title = m.required<std::string>("title"),
            .output = read_output_args(m)};
}

DeleteColumnArgs read_delete(const cli::Matches& m) {
    return {.table_id = m.required<std::string>("table_id"),
            .column_id = m.required<std::string>("column_id"),
            .yes = m.flag("yes"),
            .output = read_output_args(m)};
}

}  // namespace

// Each block ends by moving its local Command into `columns`, so everything about a subcommand has
// to be set before that line. Positionals are added table first, column second, which is the order
// used by the commands that the error hints in optimize.cpp suggest.
void build_tabrix_column_commands(Command& columns) {
    Command optimize("optimize");
    optimize.add_arg(table_id(true));
    optimize.add_arg(column_id());
    // A dry run starts no build, so waiting on one is ruled out while parsing. The runner does not
    // check the pair again: given both, it would read the status and then poll.
    optimize.add_arg(Arg::flag("dry_run")
                         .help("Show required indexes and their current status without changing anything")
                         .conflicts_with("wait"));
    optimize.add_arg(Arg::flag("wait").help("Wait until all required indexes are ready"));
    // The default is text because it takes the form of a typed value, and it matches the 300 in
    // OptimizeColumnArgs; change both together. Giving --timeout without --wait is declared an
    // error, as the runner reads the value only when it waits.
    optimize.add_arg(Arg::option("timeout")
                         .help("Maximum wait in seconds; a timeout does not cancel the background build")
                         .default_value("300")
                         .requires_arg("wait")
                         .parse_with(parse_wait_timeout_arg));
    add_tabrix_output_args(optimize);
    optimize.set_after_long_help(cli::Text::borrowed(optimize_after_help()));
    // The reader's result type has to be what the runner takes, so the two are always changed as a
    // pair.
    optimize.set_runs(runs_with(read_optimize, run_columns_optimize_command));
    optimize.set_about("Make a column faster for supported filters and sorting");
    columns.add_subcommand(std::move(optimize));

    Command unoptimize("unoptimize");
    unoptimize.add_arg(table_id(true));
    unoptimize.add_arg(column_id());
    // A flag is false unless given, so confirmation is the default.
    unoptimize.add_arg(Arg::flag("yes").help("Skip confirmation; this removes optimization indexes, not column data"));
    add_tabrix_output_args(unoptimize);
    unoptimize.set_after_long_help(cli::Text::borrowed(unoptimize_after_help()));
    unoptimize.set_runs(runs_with(read_unoptimize, run_columns_unoptimize_command));
    unoptimize.set_about("Remove a column's optimization indexes while preserving its data");
    columns.add_subcommand(std::move(unoptimize));

    Command create("create");
    // No completion from the table cache here, nor for `update` and `delete`.
    create.add_arg(table_id(false));
    create.add_arg(Arg::option("name").help("Stable column name").required());
    create.add_arg(Arg::option("title").help("Human-readable column title").required());
    // The argument is named after its record field, so the flag spelling is set apart as --type.
    // The listed values and the parser come from separate functions and must agree on the accepted
    // spellings.
    create.add_arg(Arg::option("column_type")
                       .long_flag("type")
                       .help("Column type")
                       .required()
                       .possible_values(column_type_values())
                       .parse_with(parse_column_type_cli_value));
    // Not marked required, because only relation and array-relation columns need it.
    create.add_arg(Arg::option("related_collection_id")
                       .value_name("COLLECTION_ID")
                       .help("Required non-nil collection UUID for relation and array-relation columns")
                       .parse_with(ids::parse_non_nil_uuid_arg)
                       .completer(completions::complete_related_collection_ids));
    // The default spelling stands for the same choice as ReadOnly in CreateColumnArgs, so an
    // omitted flag and a default-made record agree.
    create.add_arg(Arg::option("mutability")
                       .help("Whether cells in the column can be updated")
                       .default_value("read-only")
                       .possible_values(column_mutability_values())
                       .parse_with(parse_column_mutability_cli_value));
    // Every use of --option is parsed by itself into one SelectOptionSpec, and read_create
    // collects them into a list.
    create.add_arg(Arg::option("options")
                       .long_flag("option")
                       .value_name("NAME=TITLE")
                       .help("Select option as stable-name=Display title; repeat for multiple options; requires --type select or multi-select")
                       .repeatable()
                       .parse_with(parse_select_option));
    add_tabrix_output_args(create);
    create.set_after_long_help(cli::Text::borrowed(create_after_help()));
    create.set_runs(runs_with(read_create, run_columns_create_command));
    create.set_about("Create a column");
    columns.add_subcommand(std::move(create));

    Command update("update");
    update.add_arg(table_id(false));
    update.add_arg(column_id());
    update.add_arg(Arg::option("title").help("New human-readable column title").required());
    add_tabrix_output_args(update);
    // This command has no help sections of its own, so the environment block is the whole text.
    update.set_after_long_help(cli::Text::borrowed(columns_environment_block()));
    update.set_runs(runs_with(read_update, run_columns_update_command));
    update.set_about("Update a column's display title");
    columns.add_subcommand(std::move(update));

    // The variable cannot carry the command's name, since `delete` is a C++ keyword.
    Command remove("delete");
    remove.add_arg(table_id(false));
    remove.add_arg(column_id());
    remove.add_arg(Arg::flag("yes").help("Skip the confirmation prompt"));
    add_tabrix_output_args(remove);
    remove.set_after_long_help(cli::Text::borrowed(delete_after_help()));
    remove.set_runs(runs_with(read_delete, run_columns_delete_command));
    remove.set_about("Delete a column");
    // The alias makes `rm` reach the same command, with the same reader and confirmation rule.
    columns.add_subcommand(std::move(remove).alias("rm"));
}

}  // namespace lmr::commands::tabrix

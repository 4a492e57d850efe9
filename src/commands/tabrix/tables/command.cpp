/*
 * Declares the `tables` subcommands: their arguments, help texts and the functions that run them.
 * Each one is built as a local `Command`, paired with a reader that turns the parsed matches into
 * its option record, and then moved into the parent node. The readers look arguments up by name,
 * so a name changed in the declaration has to change in the reader too. The long help texts are
 * static strings that the command nodes receive as borrowed text.
 */
#include "commands/tabrix/tables/command.hpp"

#include "cli/help_text.hpp"
#include "commands/tabrix/runner.hpp"

namespace lmr::commands::tabrix {

namespace {

using cli::Arg;
using cli::Command;

// The string is built on the first call and lives until the program exits, so the reference can be
// handed out as borrowed text. A plain local would be gone by the time the help is printed.
const std::string& list_after_help() {
    // Each line opens with its own line feed and indent, and the last "\n\n" leaves a blank line
    // before the environment block. The 1000 is plain text tied to no constant, so a change to the
    // listing's page limit has to be repeated here.
    static const std::string text = cli::help_heading("Pagination:") +
                                    "\n  Every gateway page is drained into one result; gateway cursors are not"
                                    "\n  exposed and --json prints a single array. A listing that needs more than"
                                    "\n  1000 pages fails rather than returning partial data."
                                    "\n"
                                    "\n  Listing also refreshes the local cache that completes <TABLE_ID>"
                                    "\n  arguments, so run it once per workspace to get table ID completion."
                                    "\n\n" +
                                    tabrix_environment_block();
    return text;
}

// What this says about output follows `print_table_schema`: the human table has a column for the
// related collection but none for select options, while plain output writes an `option` line for
// each. Change the two together.
const std::string& get_after_help() {
    static const std::string text = cli::help_heading("Schema:") +
                                    "\n  Tables and columns each carry three names: a stable \"name\" that"
                                    "\n  declarations address, a mutable \"title\" for display, and the"
                                    "\n  \"physicalName\" used in storage. IDs, not names, are what the imperative"
                                    "\n  commands and `lmr tabrix rows query` take."
                                    "\n"
                                    "\n  Human and --plain output show each relation column's related"
                                    "\n  collection scope. Only --plain and --json include select options."
                                    "\n\n" +
                                    tabrix_environment_block();
    return text;
}

const std::string& optimizations_after_help() {
    // The first section describes the reply as JSON carries it, the second what plain output
    // leaves out, so a script's author can tell which mode to ask for.
    static const std::string text = cli::help_heading("Response:") +
                                    "\n  compatibleIndexTypes lists physical index types supported for each"
                                    "\n  column. JSON includes all columns, indexes, resolved views, and column"
                                    "\n  usage. The API returns complete arrays or fails at the Tabrix transport"
                                    "\n  limit; it does not return truncated results. Each index has an ordered"
                                    "\n  columns array. Every entry includes target; B-tree entries also include"
                                    "\n  sortDirection and nullsPosition."
                                    "\n\n" +
                                    cli::help_heading("Plain Output:") +
                                    "\n  Plain output lists compatible index types only. Use --json for existing"
                                    "\n  indexes, resolved views, column usage, and table counts."
                                    "\n\n" +
                                    tabrix_environment_block();
    return text;
}

// Shared by `plan` and `apply`.
const std::string& declaration_after_help() {
    // One string serves both commands, so the format they document cannot drift apart. The example
    // is meant to be copied and has to stay valid JSON through the escaping. It also shows the
    // rules given below it: `priority` sets no mutability and is therefore read_only, and the
    // unique constraint refers to `account_name` by name, not by an ID. A new column type has to
    // be added to the type list by hand.
    static const std::string text =
        cli::help_heading("Table Declaration Format:") +
        "\n  --file is a JSON object declaring the table's desired end state:"
        "\n"
        "\n  {"
        "\n    \"table\": {"
        "\n      \"name\": \"accounts\","
        "\n      \"title\": \"Accounts\","
        "\n      \"schema\": {"
        "\n        \"columns\": ["
        "\n          { \"name\": \"account_name\", \"title\": \"Account name\", \"type\": \"text\","
        "\n            \"mutability\": \"read_write\" },"
        "\n          { \"name\": \"priority\", \"title\": \"Priority\", \"type\": \"select\","
        "\n            \"selectOptions\": [ { \"name\": \"high\", \"title\": \"High\" },"
        "\n                               { \"name\": \"low\", \"title\": \"Low\" } ] }"
        "\n        ],"
        "\n        \"uniqueConstraints\": [ { \"columns\": [\"account_name\"] } ]"
        "\n      }"
        "\n    }"
        "\n  }"
        "\n"
        "\n  Every \"name\" is a stable identifier: the table name matches the same table"
        "\n  across applies. Table and column IDs never appear in declarations; related"
        "\n  collection scopes use a collection ID. Every \"title\" is"
        "\n  mutable display text. \"uniqueConstraints\" lists column names and may be"
        "\n  omitted; a later declaration may add a constraint, but constraints cannot"
        "\n  be removed. Column \"mutability\" is \"read_only\" by default and may be set"
        "\n  to \"read_write\". \"selectOptions\" is valid only for select and"
        "\n  multi-select columns; each option accepts an optional \"color\". Both"
        "\n  relation and array_relation columns must set \"config\" to"
        "\n  { \"entity_type\": \"collection\", \"id\": \"<COLLECTION_ID>\" }"
        "\n  to restrict values to rows in that Lumora collection. Surrounding"
        "\n  whitespace is trimmed from collection IDs. IDs must be non-nil UUIDs;"
        "\n  dashed or dashless IDs are normalized to lowercase dashed form."
        "\n  Declarations are validated before authentication."
        "\n\n" +
        cli::help_heading("Column Types:") +
        "\n  text number checkbox date timestamp select multi_select person relation json"
        "\n  array_text array_number array_checkbox array_date array_timestamp array_person"
        "\n  array_relation"
        "\n"
        "\n  Declarations use these snake_case names; the --type flag on"
        "\n  `tabrix columns create` uses kebab-case (multi-select, array-text). Its"
        "\n  --mutability flag accepts read-only or read-write."
        "\n\n" +
        cli::help_heading("Workflow:") +
        "\n  Run `plan` to preview changes, then `apply`. Apply creates a fresh plan"
        "\n  immediately before writing; the server rejects the write if the table"
        "\n  changes after that fresh plan."
        "\n\n" +
        tabrix_environment_block();
    return text;
}

// Shared by `plan` and `apply`. It is marked required because both readers fetch "file" with
// `required` and have no fallback for a missing path.
Arg file_arg() {
    return Arg::option("file").value_name("PATH").help("JSON file containing a desired table declaration").required().path();
}

// The records of list, get and optimizations add no fields to their base, so the inner value in
// braces initialises that base.
TablesListArgs read_list(const cli::Matches& m) { return {read_output_args(m)}; }
TablesGetArgs read_get(const cli::Matches& m) { return {read_table_args(m)}; }
TablesOptimizationsArgs read_optimizations(const cli::Matches& m) { return {read_table_args(m)}; }
// The designated initialisers have to keep the order in which the record declares its fields. The
// path is read as a string and converted to a filesystem path here.
TablePlanArgs read_plan(const cli::Matches& m) {
    return {.file = m.required<std::string>("file"), .output = read_output_args(m)};
}
// Only `apply` declares "yes", so this reader alone asks for it.
TableApplyArgs read_apply(const cli::Matches& m) {
    return {.file = m.required<std::string>("file"), .yes = m.flag("yes"), .output = read_output_args(m)};
}

}  // namespace

// Each block finishes its `Command` before moving it into `tables`; the local must not be used
// after that.
void build_tabrix_tables_subcommands(Command& tables) {
    Command list("list");
    add_tabrix_output_args(list);
    // `runs_with` joins a reader to a handler, so the record type the reader returns has to be the
    // one the handler accepts.
    list.set_runs(runs_with(read_list, run_tables_list_command));
    list.set_about("List all tables in the current workspace");
    list.set_after_long_help(cli::Text::borrowed(list_after_help()));
    // The alias makes `tables ls` another spelling of `tables list`.
    tables.add_subcommand(std::move(list).alias("ls"));

    Command get("get");
    // The table arguments declared here are the ones `read_table_args` collects, so this call and
    // that reader belong together. The same holds for `optimizations` below.
    add_table_args(get);
    get.set_runs(runs_with(read_get, run_tables_get_command));
    get.set_about("Get a table and its schema");
    get.set_after_long_help(cli::Text::borrowed(get_after_help()));
    tables.add_subcommand(std::move(get));

    Command optimizations("optimizations");
    add_table_args(optimizations);
    optimizations.set_runs(runs_with(read_optimizations, run_tables_optimizations_command));
    optimizations.set_about("Show columns, existing indexes, and view usage for a table");
    optimizations.set_after_long_help(cli::Text::borrowed(optimizations_after_help()));
    tables.add_subcommand(std::move(optimizations));

    Command plan("plan");
    // `plan` takes the file but no `--yes`, since it is the preview step and has nothing to
    // confirm.
    plan.add_arg(file_arg());
    add_tabrix_output_args(plan);
    plan.set_runs(runs_with(read_plan, run_tables_plan_command));
    plan.set_about("Preview creation or changes from a table declaration file");
    plan.set_after_long_help(cli::Text::borrowed(declaration_after_help()));
    tables.add_subcommand(std::move(plan));

    Command apply("apply");
    apply.add_arg(file_arg());
    // The name has to match the one `read_apply` looks up. When the flag is not given, the record
    // carries false.
    apply.add_arg(Arg::flag("yes").help("Skip confirmation for destructive changes"));
    add_tabrix_output_args(apply);
    apply.set_runs(runs_with(read_apply, run_tables_apply_command));
    apply.set_about("Apply a reviewed table declaration");
    // The same borrowed string as for `plan`; both nodes refer to one static text.
    apply.set_after_long_help(cli::Text::borrowed(declaration_after_help()));
    tables.add_subcommand(std::move(apply));
}

}  // namespace lmr::commands::tabrix

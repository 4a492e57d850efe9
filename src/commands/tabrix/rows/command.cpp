/*
 * Builds the `rows` command tree, where get, query and import each get arguments, long help and a
 * handler made by runs_with from a reader and a run function. After parsing, the reader copies the
 * matches into the option record that the run function works on. Declarations and readers are tied
 * only by string ids such as "view_id", so renaming an id means changing both halves. Rules about
 * which options exclude each other sit on the arguments, and the readers copy what was given
 * without checking combinations again.
 */
#include "commands/tabrix/rows/command.hpp"

#include "cli/help_text.hpp"
#include "commands/tabrix/runner.hpp"
#include "completions/completers.hpp"

namespace lmr::commands::tabrix {

namespace {

using cli::Arg;
using cli::Command;

// Joined once and returned by reference to static storage, so the text outlives the command it is
// attached to through cli::Text::borrowed. The row bound of --all is written out here and again in
// that flag's own help, so the two must change together.
const std::string& query_after_help() {
    // Adjacent literals merge before any + is applied, so each + must still have a string object,
    // such as a heading, on one side; two literals cannot be added.
    static const std::string text =
        cli::help_heading("Query JSON:") +
        "\n  --query and --query-file take a JSON object with optional \"filter\" and"
        "\n  \"sorts\" keys. Columns are addressed by column ID from `lmr tabrix tables get`:"
        "\n"
        "\n  {"
        "\n    \"filter\": { \"columnId\": \"<COLUMN_ID>\", \"operator\": \"select_equals\","
        "\n                \"value\": [\"Open\"] },"
        "\n    \"sorts\":  [ { \"columnId\": \"<COLUMN_ID>\", \"direction\": \"asc\" } ]"
        "\n  }"
        "\n"
        "\n  --filter-file contains just the \"filter\" value; --sort-file contains just"
        "\n  the \"sorts\" array. The server validates queries; rejected queries report"
        "\n  per-field diagnostics."
        "\n\n" +
        cli::help_heading("Filter Operators:") +
        "\n  text_equals text_not_equals text_contains text_not_contains"
        "\n  number_equals number_not_equals number_greater_than"
        "\n  number_greater_than_or_equal_to number_less_than"
        "\n  number_less_than_or_equal_to checkbox_equals checkbox_not_equals"
        "\n  date_equals date_before date_after date_on_or_before date_on_or_after"
        "\n  select_equals select_not_equals multi_select_contains"
        "\n  multi_select_not_contains person_contains person_does_not_contain"
        "\n  array_contains array_not_contains"
        "\n  is_empty is_not_empty"
        "\n"
        "\n  select and multi_select operators take an array of option names. Person"
        "\n  operators take [{ \"type\": \"exact\", \"value\": \"<USER_UUID>\" }]"
        "\n  and also accept the unique relative operand { \"type\": \"relative\","
        "\n  \"value\": \"me\" }."
        "\n  Relation and array-relation columns support only is_empty"
        "\n  and is_not_empty, and cannot be sorted."
        "\n  is_empty and is_not_empty take no value. Combine conditions with"
        "\n  { \"operator\": \"and\", \"children\": [ <filter>, <filter> ] }."
        "\n\n" +
        cli::help_heading("Response:") +
        "\n  Each row carries a stable \"id\" and a \"cells\" object keyed by column ID."
        "\n  The response's column metadata maps every column ID to its stable name,"
        "\n  display title, and physical name. --columns narrows the projection to the"
        "\n  column IDs passed."
        "\n\n" +
        cli::help_heading("Pagination:") +
        "\n  Unsorted table queries continue with --cursor; sorted queries and joined views"
        "\n  may continue with --offset. A cursor cannot be combined with sorts."
        "\n  --all fetches up to 100000 rows and errors beyond that."
        "\n\n" +
        tabrix_environment_block();
    return text;
}

// The value formats listed here describe what convert_cell_into and parse_typed_array_item accept,
// so a change to those conversions needs a change here. For example, a person UUID with an
// uppercase A is accepted and stored with a lowercase one, while the same text in a relation
// column is refused; likewise 42 is a number but 007 is not.
const std::string& import_after_help() {
    // The dialect name is a string_view, so it is turned into a std::string before being joined to
    // the rest. It comes from the constant in the header, which keeps the help in step with the
    // name declared there.
    static const std::string text =
        cli::help_heading("Column Mapping:") +
        "\n  CSV headers that match a destination column's stable name or display title"
        "\n  (ignoring case and punctuation) map automatically; use --map or --mapping"
        "\n  only for headers that don't. Destination columns are addressed by stable"
        "\n  name (see `lmr tabrix tables get`). Every column in the table's unique"
        "\n  constraint must be mapped and non-empty; rows are upserted by that key."
        "\n  Unmapped CSV headers are an error unless --ignore-unmapped is set."
        "\n\n" +
        cli::help_heading("Mapping File Format:") +
        "\n  --mapping is a JSON object keyed by destination column name. Each value is"
        "\n  the CSV header text, or an object with \"source\" and an optional \"format\":"
        "\n"
        "\n  {"
        "\n    \"customer_id\": \"Customer ID\","
        "\n    \"signup_date\": { \"source\": \"Signup Date\", \"format\": \"%m/%d/%Y\" }"
        "\n  }"
        "\n"
        "\n  A destination may be mapped only once across --mapping and --map."
        "\n  --date-format sets the format for a destination that is already mapped."
        "\n\n" +
        cli::help_heading("Date Formats:") + "\n  Formats are " + std::string(kImportDateFormatDialect) +
        " strftime strings (e.g. %m/%d/%Y) and apply only to date"
        "\n  and timestamp columns, including array variants. Without a format, dates"
        "\n  must be YYYY-MM-DD and timestamps RFC 3339 (e.g. 2026-08-13T17:00:00Z)."
        "\n\n" +
        cli::help_heading("CSV Value Formats:") +
        "\n  text          any text"
        "\n  number        JSON number (42, 3.14)"
        "\n  checkbox      true or false"
        "\n  date          YYYY-MM-DD, or the column's date format"
        "\n  timestamp     RFC 3339, or the column's date format"
        "\n  select        an option's stable name"
        "\n  multi_select  JSON array of option stable names ([\"high\",\"low\"])"
        "\n  person        canonical non-nil user UUID"
        "\n  relation  lowercase hyphenated non-nil Lumora block UUID"
        "\n  json          any JSON value"
        "\n  array_person  JSON array of canonical non-nil user UUIDs"
        "\n  array_relation  JSON array of unique relation UUIDs"
        "\n  array_*       JSON array of the element type ([1,2], [\"a\",\"b\"])"
        "\n"
        "\n  Empty cells store null (empty string for text and select) and are rejected"
        "\n  for checkbox, multi_select, and array columns."
        "\n\n" +
        tabrix_environment_block();
    return text;
}

// Both ids are read with required because build_tabrix_rows_subcommands declares them required;
// loosening the declaration means changing this reader and the record's field types too.
GetRowArgs read_get(const cli::Matches& m) {
    return {.table_id = m.required<std::string>("table_id"),
            .row_id = m.required<std::string>("row_id"),
            .view_id = m.get<std::string>("view_id"),
            .output = read_output_args(m)};
}

// Table and view are both read as optional, since either may be the one given; that exactly one is
// present rests on the rules declared on those two arguments.
QueryArgs read_query(const cli::Matches& m) {
    // Designated initializers must follow the order of the fields in QueryArgs, and a field left
    // out here would silently keep its default. An absent limit stays empty rather than becoming
    // 100, so the query command can tell it was not given.
    return {.table_id = m.get<std::string>("table_id"),
            .view_id = m.get<std::string>("view_id"),
            .query = m.get<std::string>("query"),
            .query_file = m.path("query_file"),
            .filter_file = m.path("filter_file"),
            .sort_file = m.path("sort_file"),
            .columns = m.get_all<std::string>("columns"),
            .cursor = m.get<std::string>("cursor"),
            .offset = m.get<std::uint64_t>("offset"),
            .limit = m.get<std::uint64_t>("limit"),
            .all = m.flag("all"),
            .output = read_output_args(m)};
}

// The ids "mapping" and "mappings" differ by one letter but hold different things: the path of a
// JSON file, and the repeated --map pairs. The pairs and date formats are passed on unsplit, so a
// malformed one is not noticed here.
ImportRowsArgs read_import(const cli::Matches& m) {
    return {.table_id = m.required<std::string>("table_id"),
            .file = m.required<std::string>("file"),
            .mapping = m.path("mapping"),
            .mappings = m.get_all<std::string>("mappings"),
            .date_formats = m.get_all<std::string>("date_formats"),
            .ignore_unmapped = m.flag("ignore_unmapped"),
            .dry_run = m.flag("dry_run"),
            .input_format = m.get<RowImportFormat>("input_format")};
}

}  // namespace

// Sets the arguments and long help but no short description and no handler, so the caller must add
// both, as build_tabrix_rows_subcommands does.
void add_tabrix_rows_query_args(Command& query) {
    // Together the two rules demand exactly one source: a bare `rows query` is refused for lacking
    // a table, a table ID with --view-id is refused as a conflict, and --view-id alone passes.
    query.add_arg(Arg::positional("table_id")
                      .help("Table ID; omit when using --view-id")
                      .required_unless("view_id")
                      .conflicts_with("view_id"));
    query.add_arg(Arg::option("view_id").help("View ID").conflicts_with("table_id"));
    // A complete query excludes every other way of giving one, so there is never a question of
    // which filter or sort wins.
    query.add_arg(Arg::option("query")
                      .value_name("JSON")
                      .help("Structured query JSON containing filters and sorts")
                      .conflicts_with("query_file")
                      .conflicts_with("filter_file")
                      .conflicts_with("sort_file"));
    query.add_arg(Arg::option("query_file")
                      .value_name("PATH")
                      .help("Path to a complete structured query JSON file")
                      .path()
                      .conflicts_with("query")
                      .conflicts_with("filter_file")
                      .conflicts_with("sort_file"));
    // Conflicts with the two complete forms but not with sort_file: --filter-file and --sort-file
    // may be given together, each supplying one part of the query, while --filter-file with
    // --query is refused.
    query.add_arg(Arg::option("filter_file")
                      .value_name("PATH")
                      .help("Path to a filter JSON file")
                      .path()
                      .conflicts_with("query")
                      .conflicts_with("query_file"));
    query.add_arg(Arg::option("sort_file")
                      .value_name("PATH")
                      .help("Path to a sorts JSON file")
                      .path()
                      .conflicts_with("query")
                      .conflicts_with("query_file"));
    query.add_arg(Arg::option("columns").value_name("COLUMN_ID").help("Column ID to return; repeat for multiple columns").repeatable());
    // Only the clash with --offset is declared here. Whether a query has sorts can depend on the
    // JSON inside --query, which these declarations do not look at.
    query.add_arg(Arg::option("cursor").help("Cursor for an unsorted query").conflicts_with("offset"));
    // The parse function has to yield the std::uint64_t that read_query asks for under this id;
    // the same holds for limit.
    query.add_arg(Arg::option("offset")
                      .help("Offset returned by a sorted query or joined view")
                      .conflicts_with("cursor")
                      .parse_with(parse_query_offset_arg));
    query.add_arg(Arg::option("limit")
                      .help("Maximum number of rows to return (default 100, maximum 10000)")
                      .conflicts_with("all")
                      .parse_with(parse_query_limit_arg));
    // Excludes --limit only, so --all can still be given with a --cursor or an --offset.
    query.add_arg(Arg::flag("all").help("Return every row, up to the 100000-row safety bound").conflicts_with("limit"));
    // Declares the options that read_output_args reads back, so a command whose reader calls that
    // function needs this call as well.
    add_tabrix_output_args(query);
    query.set_after_long_help(cli::Text::borrowed(query_after_help()));
}

// Each subcommand is a local that is configured completely and then moved into `rows`. Anything
// set on the local after its move would not reach the tree, so new arguments belong above the
// add_subcommand call.
void build_tabrix_rows_subcommands(Command& rows) {
    Command get("get");
    get.add_arg(Arg::positional("table_id").help("Table ID").required());
    get.add_arg(Arg::positional("row_id").help("Stable row ID returned by rows query").required());
    // Here a view refines the lookup and the table ID stays required, unlike in `rows query`,
    // where a view takes the table's place.
    get.add_arg(Arg::option("view_id").help("Apply a view's projection and computed columns"));
    add_tabrix_output_args(get);
    get.set_after_long_help(cli::Text::borrowed(tabrix_environment_block()));
    get.set_about("Get one row by its stable ID");
    // The reader's result is what the run function receives, so the two must agree on the record
    // type, here GetRowArgs.
    get.set_runs(runs_with(read_get, run_rows_get_command));
    rows.add_subcommand(std::move(get));

    Command query("query");
    add_tabrix_rows_query_args(query);
    query.set_about("Query a table or view using column IDs");
    query.set_runs(runs_with(read_query, run_rows_query_command));
    rows.add_subcommand(std::move(query));

    // `import` has a special meaning in C++20 at the start of a line, but the statements below
    // remain ordinary calls because a dot follows it; a line starting with `import` and then a
    // name would be read as a module import. Where long_flag is used, the id and the visible flag
    // differ: users type --map and --date-format, while read_import looks up "mappings" and
    // "date_formats".
    Command import("import");
    import.add_arg(Arg::positional("table_id")
                       .help("Existing destination table ID")
                       .required()
                       .completer(completions::complete_tabrix_table_ids));
    import.add_arg(Arg::positional("file").help("CSV file to import").required().path());
    import.add_arg(Arg::option("mapping").value_name("PATH").help("JSON file mapping destination column names to CSV headers").path());
    import.add_arg(Arg::option("mappings")
                       .long_flag("map")
                       .value_name("DESTINATION=HEADER")
                       .help("Map a CSV header to a destination column; repeat as needed")
                       .repeatable());
    import.add_arg(Arg::option("date_formats")
                       .long_flag("date-format")
                       .value_name("DESTINATION=FORMAT")
                       .help("Set a strftime date or timestamp format for a destination column; repeat as needed")
                       .repeatable());
    import.add_arg(Arg::flag("ignore_unmapped").help("Ignore CSV columns that cannot be mapped"));
    import.add_arg(Arg::flag("dry_run").help("Validate the complete file without writing rows"));
    import.add_arg(Arg::option("input_format")
                       .help("Input format (currently csv)")
                       .possible_values(row_import_format_values())
                       .parse_with(parse_row_import_format_cli_value));
    import.set_after_long_help(cli::Text::borrowed(import_after_help()));
    import.set_about("Import CSV rows into an existing table, upserting by its unique key");
    import.set_runs(runs_with(read_import, run_rows_import_command));
    // No output options were added to this command, which matches read_import: it does not call
    // read_output_args, and ImportRowsArgs has no field for them.
    rows.add_subcommand(std::move(import));
}

}  // namespace lmr::commands::tabrix

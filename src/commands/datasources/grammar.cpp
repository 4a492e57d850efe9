/*
 * Defines the arguments of the two data source subcommands and turns parsed matches into the plain
 * records the commands run on. Building the group attaches to each subcommand a callback that
 * reads its record and returns an action holding it. The same readers also serve a separate path
 * that returns the chosen record as a variant without running anything. The argument names
 * registered here must match the strings the readers look up.
 */
#include "commands/datasources/grammar.hpp"

#include "commands/datasources/datasources.hpp"

#include "cli/help_text.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/query_options.hpp"
#include "commands/shared/subcommand_choice.hpp"
#include "commands/workers/common.hpp"

namespace lmr::commands::datasources {

// An immediately invoked lambda builds the text on the first call, and the function-local static
// keeps it until program exit. The returned reference therefore stays valid for the command
// objects that borrow the text instead of copying it.
const std::string& datasources_after_long_help() {
    static const std::string text = [] {
        std::string out = cli::help_heading("Examples:");
        out += "\n  lmr datasources query <url-or-data-source-id>"
               "\n  lmr datasources query <url-or-data-source-id> --limit 50"
               "\n  lmr datasources query <url-or-data-source-id> --start-cursor <cursor> --json"
               "\n  lmr datasources query <url-or-data-source-id> --filter "
               "'{\"property\":\"Done\",\"checkbox\":{\"equals\":true}}'"
               "\n  lmr datasources resolve <database-id>"
               "\n  lmr datasources resolve <database-id> --json"
               "\n\n";
        out += cli::help_heading("Notes:");
        out += "\n  `lmr datasources query` accepts a data source ID, a database ID, or a Lumora URL. Database IDs and "
               "URLs resolve to the database's single data source."
               "\n  A database can hold multiple data sources; use `lmr datasources resolve <database-id>` to list "
               "them, then query one by ID."
               "\n\n";
        out += public_api_env_vars_help();
        return out;
    }();
    return text;
}

void add_datasources_query_args(cli::Command& query) {
    // The parser runs while the command line is read, so a malformed ID or URL fails there and the
    // handler receives the extracted ID.
    query.add_arg(cli::Arg::positional("id")
                      .value_name("ID_OR_URL")
                      .help("Data source ID, database ID, or Lumora URL")
                      .required()
                      .parse_with(ids::parse_data_source_id_arg));
    // The default lets the reader fetch the limit as a required value even when the option is not
    // given. The parser sets a minimum of one, which the paging loop relies on to send at least
    // one request.
    query.add_arg(cli::Arg::option("limit")
                      .value_name("LIMIT")
                      .help("Maximum number of results to return")
                      .default_value("25")
                      .parse_with(ids::parse_min_one_limit_arg));
    query.add_arg(cli::Arg::option("start_cursor").value_name("START_CURSOR").help("Cursor to resume pagination from"));
    query.add_arg(sort_spec_option());
    add_filter_options(query);
    query.add_arg(lumora_version_option());
    workers::add_output_flags(query);
    query.set_after_long_help(cli::Text::borrowed(datasources_after_long_help()));
}

void add_datasources_resolve_args(cli::Command& resolve) {
    // Unlike the query argument, this one has no parser, so the text reaches the resolve command
    // exactly as typed.
    resolve.add_arg(cli::Arg::positional("id").value_name("ID").help("Lumora database ID").required());
    resolve.add_arg(lumora_version_option());
    workers::add_output_flags(resolve);
    resolve.set_after_long_help(cli::Text::borrowed(datasources_after_long_help()));
}

void build_datasources_subcommands(cli::Command& datasources) {
    datasources.set_subcommand_required();
    datasources.set_after_long_help(cli::Text::borrowed(datasources_after_long_help()));
    cli::Command query = workers::leaf("query", add_datasources_query_args, "Query pages in a data source");
    // The record is read when the callback runs and is captured by value, so the returned action
    // needs only a command context later and does not refer back to the matches.
    query.set_runs([](const cli::Matches& m) -> cli::Action {
        return [args = read_datasources_query_args(m)](CommandContext& context) {
            return run_datasources_query_command(context, args);
        };
    });
    cli::Command resolve =
        workers::leaf("resolve", add_datasources_resolve_args, "Resolve a Lumora database ID to its data source IDs");
    resolve.set_runs([](const cli::Matches& m) -> cli::Action {
        return [args = read_datasources_resolve_args(m)](CommandContext& context) {
            return run_datasources_resolve_command(context, args);
        };
    });
    datasources.add_subcommand(std::move(query));
    datasources.add_subcommand(std::move(resolve));
}

// Without a chosen subcommand the empty braces give the variant's first alternative, a default
// QueryArgs with an empty ID and a limit of 25. A caller cannot tell that from a query by type
// alone.
DatasourcesCommand read_datasources_command(const cli::Matches& m) {
    const cli::Matches* sub = chosen_subcommand(m);
    if (!sub) return {};
    std::string_view name = m.subcommand_name();
    if (name == "query") return read_datasources_query_args(*sub);
    if (name == "resolve") return read_datasources_resolve_args(*sub);
    // Reached only when a subcommand was chosen whose name neither branch above knows; a
    // subcommand added to the group needs its own branch here.
    unrecognized_subcommand(m);
    return {};
}

QueryArgs read_datasources_query_args(const cli::Matches& m) {
    // The two `required` reads depend on the grammar: the ID is a required positional and the
    // limit has a default. The other values may be absent and stay empty optionals, an empty list
    // or false.
    return {.id = m.required<std::string>("id"),
            .limit = m.required<std::uint64_t>("limit"),
            .start_cursor = m.text("start_cursor"),
            .sort = m.get_all<ids::SortSpec>("sort"),
            .filter = m.text("filter"),
            .filter_file = m.path("filter_file"),
            .lumora_version = m.text("lumora_version"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

ResolveArgs read_datasources_resolve_args(const cli::Matches& m) {
    // The positional is required by the grammar, so the empty fallback matters only for matches
    // that lack an ID.
    return {.id = m.text("id").value_or(""),
            .lumora_version = m.text("lumora_version"),
            .json = m.flag("json"),
            .plain = m.flag("plain")};
}

}  // namespace lmr::commands::datasources

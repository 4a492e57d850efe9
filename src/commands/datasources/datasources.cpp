#include "commands/datasources/datasources.hpp"

#include "cli/help_text.hpp"
#include "commands/shared/env_help.hpp"
#include "commands/shared/handler.hpp"

namespace lmr::commands {

namespace {

std::string datasources_after_long_help() {
    std::string out = cli::help_heading("Examples:");
    out += "\n  lmr datasources query <url-or-data-source-id>"
           "\n  lmr datasources query <url-or-data-source-id> --limit 50"
           "\n  lmr datasources query <url-or-data-source-id> --start-cursor <cursor> --json"
           "\n  lmr datasources query <url-or-data-source-id> --filter '{\"property\":\"Done\",\"checkbox\":{\"equals\":true}}'"
           "\n  lmr datasources resolve <database-id>"
           "\n  lmr datasources resolve <database-id> --json"
           "\n\n";
    out += cli::help_heading("Notes:");
    out += "\n  `lmr datasources query` accepts a data source ID, a database ID, or a Lumora URL. Database IDs and URLs "
           "resolve to the database's single data source."
           "\n  A database can hold multiple data sources; use `lmr datasources resolve <database-id>` to list them, then "
           "query one by ID."
           "\n\n";
    out += public_api_env_vars_help();
    return out;
}

}  // namespace

void build_datasources_subcommands(cli::Command& datasources) {
    datasources.set_subcommand_required();
    datasources.set_after_long_help(datasources_after_long_help());
    datasources.add_subcommand(pending_command("query").about("Query pages in a data source"));
    datasources.add_subcommand(pending_command("resolve").about("Resolve a Lumora database ID to its data source IDs"));
}

}  // namespace lmr::commands

/*
 * Builds the query options that several commands share. None is bound to a record field here, so
 * the returned Arg is left for the caller to bind, and add_filter_options adds its pair unbound.
 */
#include "commands/shared/query_options.hpp"

#include "ids/value_parsers.hpp"

namespace lmr::commands {

// The parser is ids::parse_sort_spec_arg, so the form of a spec is decided there and not here.
cli::Arg sort_spec_option() {
    return cli::Arg::option("sort")
        .short_flag('s')
        .value_name("SPEC")
        .help("Sort by `<property> [asc|desc]` (default asc). Repeat for multiple sorts; order matters")
        .repeatable()
        .parse_with(ids::parse_sort_spec_arg);
}

cli::Arg filter_option() {
    return cli::Arg::option("filter")
        .value_name("JSON")
        .help("Raw Lumora filter JSON passed through verbatim")
        .conflicts_with("filter_file");
}

// Only the path is taken here; reading the file, or standard input for `-`, is left to the
// command.
cli::Arg filter_file_option() {
    return cli::Arg::option("filter_file")
        .value_name("PATH")
        .help("Path to a file containing raw Lumora filter JSON. Use `-` for stdin")
        .path()
        .conflicts_with("filter");
}

void add_filter_options(cli::Command& command) {
    command.add_arg(filter_option());
    command.add_arg(filter_file_option());
}

cli::Arg lumora_version_option() {
    return cli::Arg::option("lumora_version")
        .value_name("VERSION")
        .help("Override the Lumora-Version header")
        .env("LUMORA_API_VERSION");
}

}  // namespace lmr::commands

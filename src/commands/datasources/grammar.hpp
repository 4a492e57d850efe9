// The command line of `lmr datasources query` and `lmr datasources resolve`:
// their arguments, the long help the group and both subcommands share, and
// the option records the commands run on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "ids/value_parsers.hpp"

namespace lmr::commands::datasources {

struct QueryArgs {
    // The UUID taken out of ID_OR_URL.
    std::string id{};
    std::uint64_t limit = 25;
    std::optional<std::string> start_cursor{};
    // One per --sort, in command-line order.
    std::vector<ids::SortSpec> sort{};
    // Filter JSON as typed.
    std::optional<std::string> filter{};
    // "-" is standard input; the command reads it.
    std::optional<std::filesystem::path> filter_file{};
    // --lumora-version, else a non-empty LUMORA_API_VERSION.
    std::optional<std::string> lumora_version{};
    bool json = false;
    bool plain = false;

    bool operator==(const QueryArgs&) const = default;
};

struct ResolveArgs {
    // The database ID exactly as typed.
    std::string id{};
    std::optional<std::string> lumora_version{};
    bool json = false;
    bool plain = false;

    bool operator==(const ResolveArgs&) const = default;
};

using DatasourcesCommand = std::variant<QueryArgs, ResolveArgs>;

// The text after the options (or the subcommand list) under --help.
const std::string& datasources_after_long_help();

// Adds `query` and `resolve` to the `datasources` group and its long help.
void build_datasources_subcommands(cli::Command& datasources);
void add_datasources_query_args(cli::Command& query);
void add_datasources_resolve_args(cli::Command& resolve);

DatasourcesCommand read_datasources_command(const cli::Matches& datasources);
QueryArgs read_datasources_query_args(const cli::Matches& query);
ResolveArgs read_datasources_resolve_args(const cli::Matches& resolve);

}  // namespace lmr::commands::datasources

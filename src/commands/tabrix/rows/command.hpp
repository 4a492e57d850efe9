// `lmr tabrix rows`: get, query and import, with their option records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.hpp"
#include "commands/tabrix/common.hpp"
#include "commands/tabrix/value_sets.hpp"

namespace lmr::commands::tabrix {

struct GetRowArgs {
    std::string table_id;
    std::string row_id;
    std::optional<std::string> view_id;
    OutputArgs output;
    friend bool operator==(const GetRowArgs&, const GetRowArgs&) = default;
};

// `rows query`: exactly one of a table and a view; the query inline, as one
// file, or as filter and sort files; a cursor or an offset; a limit or --all.
struct QueryArgs {
    std::optional<std::string> table_id;
    std::optional<std::string> view_id;
    std::optional<std::string> query;
    std::optional<std::filesystem::path> query_file;
    std::optional<std::filesystem::path> filter_file;
    std::optional<std::filesystem::path> sort_file;
    std::vector<std::string> columns;
    std::optional<std::string> cursor;
    std::optional<std::uint64_t> offset;
    // Absent unless given: the query command applies its own default.
    std::optional<std::uint64_t> limit;
    bool all = false;
    OutputArgs output;
    friend bool operator==(const QueryArgs&, const QueryArgs&) = default;
};

// `rows import` prints no records, so it has no output pair.
struct ImportRowsArgs {
    std::string table_id;
    std::filesystem::path file;
    std::optional<std::filesystem::path> mapping;
    // "DESTINATION=HEADER" and "DESTINATION=FORMAT", kept whole and in order.
    std::vector<std::string> mappings;
    std::vector<std::string> date_formats;
    bool ignore_unmapped = false;
    bool dry_run = false;
    std::optional<RowImportFormat> input_format;
    friend bool operator==(const ImportRowsArgs&, const ImportRowsArgs&) = default;
};

using RowsCommand = std::variant<GetRowArgs, QueryArgs, ImportRowsArgs>;

// The one word naming the date library whose strftime dialect the import's
// date parser reads, as the import help shows it.
inline constexpr std::string_view kImportDateFormatDialect = "chrono";

// Declares get, query and import on the `rows` node.
void build_tabrix_rows_subcommands(cli::Command& rows);
// The arguments and long help of `rows query`.
void add_tabrix_rows_query_args(cli::Command& query);

}  // namespace lmr::commands::tabrix

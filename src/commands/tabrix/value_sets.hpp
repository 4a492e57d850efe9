// The closed value sets and value parsers of the `tabrix` command line: the
// words of the column type, the column mutability and the import format
// (spelled with hyphens here, with underscores on the wire; the same
// position in both lists), a select option "NAME=TITLE", and the ranged
// numbers of `rows query --limit` and `columns optimize --timeout`.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arg.hpp"
#include "records/enums.hpp"

namespace lmr::commands::tabrix {

// How `rows import` reads its input file; never sent to the service.
enum class RowImportFormat : std::uint8_t { Csv };

// One `--option` of `columns create`.
struct SelectOptionSpec {
    std::string name;
    std::string title;
    friend bool operator==(const SelectOptionSpec&, const SelectOptionSpec&) = default;
};

// The command-line words in member order: help lists them as the possible
// values, completion offers them, and an invalid value names them (with a
// close one as a tip). Matching is exact and case-sensitive, without aliases.
std::vector<cli::PossibleValue> column_type_values();
std::vector<cli::PossibleValue> column_mutability_values();
std::vector<cli::PossibleValue> row_import_format_values();

// The member a listed word stands for (the parser has matched the word
// against the list before these run).
std::expected<records::ColumnType, std::string> parse_column_type_cli_value(std::string_view word);
std::expected<records::ColumnMutability, std::string> parse_column_mutability_cli_value(std::string_view word);
std::expected<RowImportFormat, std::string> parse_row_import_format_cli_value(std::string_view word);

// "NAME=TITLE", split at the first "=", each side trimmed of white space and
// never empty; the title may hold further "=".
std::expected<SelectOptionSpec, std::string> parse_select_option(std::string_view text);

// `rows query --limit`: a decimal number from 1 to 10000.
std::expected<std::uint64_t, std::string> parse_query_limit_arg(std::string_view text);
// `rows query --offset`: any unsigned 64-bit decimal number.
std::expected<std::uint64_t, std::string> parse_query_offset_arg(std::string_view text);
// `columns optimize --timeout`: a whole number of seconds, at least 1.
std::expected<std::uint64_t, std::string> parse_wait_timeout_arg(std::string_view text);

}  // namespace lmr::commands::tabrix

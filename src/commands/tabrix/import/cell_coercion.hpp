// One CSV record into one row operation: each bound cell converted to the
// JSON value its column's type takes, split into the row's unique key and
// its other values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/tabrix/import/header_binding.hpp"
#include "error/cli_error.hpp"
#include "records/tabrix_operation.hpp"

namespace lmr::commands::tabrix::import {

// A conversion refused: the reason shown after "CSV row N, column C: ".
using Reason = std::string;

// A UUID written 8-4-4-4-12 with hexadecimal digits of either case, not the
// nil UUID; given back in lower case.
std::expected<std::string, Reason> check_person_uuid(std::string_view text);
// The same in lower case only; given back unchanged.
std::expected<std::string, Reason> check_relation_uuid(std::string_view text);

// One element of a JSON array cell checked against the column's type.
std::expected<nlohmann::json, Reason> parse_typed_array_item(const nlohmann::json& element, const records::SchemaColumn& column,
                                                             const std::optional<std::string>& format);

// The value of one non-empty cell for `column`.
std::expected<nlohmann::json, Reason> convert_cell(std::string_view cell, const records::SchemaColumn& column,
                                                   const std::optional<std::string>& format);

// The row operation of the data record at 0-based `index` (row index + 2 in
// messages: the header is row 1).
Result<records::RowOperation> build_row_operation(const std::vector<std::string>& record, const std::vector<ColumnBinding>& bindings,
                                                  std::uint64_t index);

}  // namespace lmr::commands::tabrix::import

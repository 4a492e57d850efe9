// One cell into the JSON value its column's type takes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/tabrix/rows/import/cell_value.hpp"
#include "records/tabrix.hpp"

namespace lmr::commands::tabrix::import {

// A conversion refused: the reason shown after "CSV row N, column C: ".
using Reason = std::string;

// A UUID written 8-4-4-4-12 with hexadecimal digits of either case, not the
// nil UUID; given back in lower case.
std::expected<std::string, Reason> check_person_uuid(std::string_view text);
// The same in lower case only; given back unchanged.
std::expected<std::string, Reason> check_relation_uuid(std::string_view text);
// Both appended to `out` (left as it was on a refusal).
std::expected<void, Reason> append_person_uuid(std::string& out, std::string_view text);
std::expected<void, Reason> append_relation_uuid(std::string& out, std::string_view text);

// One element of a JSON array cell checked against the column's type.
std::expected<nlohmann::json, Reason> parse_typed_array_item(const nlohmann::json& element, const records::SchemaColumn& column,
                                                             const std::optional<std::string>& format);

// The value of one non-empty cell for `column`, into `out`.
std::expected<void, Reason> convert_cell_into(std::string_view cell, const records::SchemaColumn& column,
                                              const std::optional<std::string>& format, CellValue& out);
// The same as a JSON value.
std::expected<nlohmann::json, Reason> convert_cell(std::string_view cell, const records::SchemaColumn& column,
                                                   const std::optional<std::string>& format);

}  // namespace lmr::commands::tabrix::import

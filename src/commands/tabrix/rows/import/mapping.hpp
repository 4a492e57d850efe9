// What the user says about the import's columns before any CSV is read: the
// input format, and the mapping of destination columns to CSV headers from
// --mapping, --map and --date-format.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

// The header a destination column takes its cells from; a format (strftime
// style) only for date and timestamp columns.
struct MappingEntry {
    std::string source;
    std::optional<std::string> format;
    bool detailed = false;  // given as an object rather than as a plain header text

    // A JSON string (the plain form) or an object with `source` and an
    // optional `format`; other keys of the object are ignored.
    static std::optional<MappingEntry> read(const nlohmann::json& value);
};

// Destination column name → entry; names compared as exact bytes.
using ImportMapping = std::map<std::string, MappingEntry, std::less<>>;

// Succeeds when `input_format` is given (its one value is csv) or the file
// name ends in ".csv" in any case.
Result<void> infer_import_format(std::string_view file, bool input_format_given);

// "DESTINATION=VALUE" split at the first equals sign; `option` names the
// option in messages.
Result<std::pair<std::string, std::string>> split_destination_value(std::string_view text, std::string_view option);

Result<ImportMapping> parse_import_mapping(const std::optional<std::string>& mapping_file, const std::vector<std::string>& maps,
                                           const std::vector<std::string>& date_formats);

// The mapping file's text read as a JSON object of entries (a key given twice
// keeps its last value); the error text is the reader's, with its position.
std::expected<ImportMapping, std::string> read_mapping_text(std::string_view text);

}  // namespace lmr::commands::tabrix::import

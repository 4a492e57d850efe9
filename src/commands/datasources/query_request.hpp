// The body of one data-source query request (page size, cursor, sorts, the
// user's raw filter) and the hints a failed data-source request gets, so a
// mistyped property name or a filter nested too deeply says what to do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ids/value_parsers.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::datasources {

// Everything up to the end of standard input, as bytes.
using StdinReader = std::function<Step<std::string>()>;

// The filter JSON from --filter, or from --filter-file ("-" is standard
// input); none when neither is given. The value is passed on as it parsed.
Result<std::optional<nlohmann::json>> read_filter_argument(const std::optional<std::string>& filter,
                                                           const std::optional<std::filesystem::path>& filter_file,
                                                           const StdinReader& read_stdin);

// {"direction": "ascending"|"descending", "property": name}.
nlohmann::json build_sort_object(const ids::SortSpec& sort);

// {"filter"?, "page_size", "sorts"?, "start_cursor"?}.
nlohmann::json build_query_body(std::uint64_t page_size, const std::optional<std::string>& cursor,
                                const std::vector<ids::SortSpec>& sorts, const std::optional<nlohmann::json>& filter);

// A hint-less Api 404 gets the hint that the data source or database `id`
// (as the user gave it) was not found or not shared; every other error comes
// back unchanged.
CliError map_data_source_not_found(CliError error, std::string_view id);

// An Api error without a hint gets the hint that fits it: not found for a
// 404 (naming `id`, the ID as the user gave it), else by what the service's
// message says. Every other error comes back unchanged.
CliError map_data_source_query_error(CliError error, std::string_view id);

}  // namespace lmr::commands::datasources

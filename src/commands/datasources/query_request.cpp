/*
 * Prepares what a data source query sends and explains what comes back when it fails. Filter text
 * from an option, a file or standard input goes through one parser, and the resulting value is
 * placed in the request body unchanged. The error mappers add a hint to API errors that have none
 * and pass other errors through, so they can be applied to any failure of the lookup or the query.
 */
#include "commands/datasources/query_request.hpp"

#include "base/utf8.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/limits.hpp"
#include "records/record.hpp"

namespace lmr::commands::datasources {

namespace {

// Passes a read error through untouched and checks only bytes that were actually read, so both
// input sources report bad encoding with the same cause.
Step<std::string> require_utf8(Step<std::string> bytes) {
    if (bytes && !is_valid_utf8(*bytes)) return std::unexpected(Cause("stream did not contain valid UTF-8"));
    return bytes;
}

// Any file that can be read: `--filter-file <(jq -c . f.json)` names a pipe.
Step<std::string> read_text_file(const std::filesystem::path& path) {
    return require_utf8(platform::read_input_file(path, platform::kInputLimit));
}

Result<std::optional<nlohmann::json>> parse_filter(std::string_view text, std::string_view failure_message) {
    auto value = records::read_value(text);
    // The caller's message says which option held the bad JSON, and the parser's own message is
    // kept as the cause.
    if (!value) return fail(CliError::json(std::string(failure_message), Cause(value.error().message)));
    return std::optional<nlohmann::json>(std::move(*value));
}

}  // namespace

Result<std::optional<nlohmann::json>> read_filter_argument(const std::optional<std::string>& filter,
                                                           const std::optional<std::filesystem::path>& filter_file,
                                                           const StdinReader& read_stdin) {
    // An inline filter wins: when it is present, the file is not opened and standard input is not
    // read.
    if (filter) return parse_filter(*filter, "Failed to parse --filter JSON");
    if (!filter_file) return std::optional<nlohmann::json>();
    // Both sources end in the same result type, but each failure message names its source, with
    // the path made printable first.
    Result<std::string> text = *filter_file == "-"
                                   ? wrap_io(require_utf8(read_stdin()), "Failed to read --filter-file from stdin")
                                   : wrap_io(read_text_file(*filter_file), "Failed to read --filter-file " + output::shown_path(*filter_file));
    if (!text) return std::unexpected(std::move(text.error()));
    return parse_filter(*text, "Failed to parse --filter-file JSON");
}

nlohmann::json build_sort_object(const ids::SortSpec& sort) {
    // Two-element lists that start with a string make nlohmann build an object here, not an array
    // of arrays.
    return {{"direction", sort.is_descending ? "descending" : "ascending"}, {"property", sort.property_name}};
}

nlohmann::json build_query_body(std::uint64_t page_size, const std::optional<std::string>& cursor,
                                const std::vector<ids::SortSpec>& sorts, const std::optional<nlohmann::json>& filter) {
    nlohmann::json body = nlohmann::json::object();
    // The page size is the one member that is always present. The others are left out when unset,
    // so a first request without a cursor, sorts or filter is just {"page_size": 25} for the
    // default limit.
    body["page_size"] = page_size;
    if (cursor) body["start_cursor"] = *cursor;
    if (!sorts.empty()) {
        nlohmann::json list = nlohmann::json::array();
        // List order is kept, so sorts reach the service in the order they were given.
        for (const auto& sort : sorts) list.push_back(build_sort_object(sort));
        body["sorts"] = std::move(list);
    }
    if (filter) body["filter"] = *filter;
    return body;
}

CliError map_data_source_not_found(CliError error, std::string_view id) {
    // An existing hint is kept, which also makes it harmless to pass an error through the mapping
    // twice.
    if (error.kind() != CliError::Kind::Api || error.hint() || error.status() != 404) return error;
    return std::move(error).with_hint("Could not find a data source or database with ID " + output::in_backticks(id) +
                                      ". Check that the ID or URL points to a data source or database shared "
                                      "with your integration.");
}

CliError map_data_source_query_error(CliError error, std::string_view id) {
    if (error.kind() != CliError::Kind::Api || error.hint()) return error;
    // The status is checked before the message, so a 404 gets the ID hint whatever its text says.
    if (error.status() == 404) return map_data_source_not_found(std::move(error), id);
    const std::string& message = error.message();
    auto contains = [&](std::string_view part) { return message.find(part) != std::string::npos; };
    // This text does not contain the phrase tested next, because `sort` stands between the words,
    // so sort and filter mistakes get separate hints. The matches are case-sensitive and depend on
    // the service's wording; an unmatched message keeps its error without a hint.
    if (contains("Could not find sort property")) {
        return std::move(error).with_hint(
            "Sort property names are case-sensitive. Sorting by page ID is not supported — pass the exact property "
            "name from the data source.");
    }
    if (contains("Could not find property")) {
        return std::move(error).with_hint(
            "Filter property names are case-sensitive. Use the exact property name from the data source.");
    }
    // Reached only if no property message matched, so a misspelled name gets the naming hint even
    // when the message also mentions body.filter.
    if (contains("body.filter") || contains("filter too deeply nested")) {
        return std::move(error).with_hint(
            "Lumora filters nest at most 2 levels (`or` of `and` groups, or vice versa). Restructure or drop to raw "
            "JSON via --filter.");
    }
    return error;
}

}  // namespace lmr::commands::datasources

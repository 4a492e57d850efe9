/*
 * Turns the options of a row query into the first service request, and refuses combinations that
 * later paging could not continue. JSON given inline or in a file goes through one parser, so its
 * failures read alike and name the option they came from. The request builder first settles on one
 * source for the query, then checks the paging options against it, and fills the request only once
 * everything has passed.
 */
#include "commands/tabrix/rows/query_input.hpp"

#include <algorithm>

#include "api/status_check.hpp"
#include "base/utf8.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "platform/limits.hpp"
#include "records/record.hpp"

namespace lmr::commands::tabrix {
namespace {

// Query JSON is written by hand: a repeated key keeps its last value, as the
// service reads it.
Result<nlohmann::json> parse_query_json(std::string_view text, std::string_view option) {
    auto value = records::read_value(text, records::RepeatedKeys::KeepLast);
    if (!value) return fail(CliError::json("Failed to parse " + std::string(option) + " JSON", Cause(value.error().message)));
    return std::move(*value);
}

}  // namespace

Result<nlohmann::json> read_query_input_file(const std::filesystem::path& path, std::string_view option, bool object_required) {
    auto bytes = platform::read_input_file(path, platform::kInputLimit);
    // Bytes that are not UTF-8 are turned into a read failure here, so they get the same message
    // prefix, with option and path, as a file that could not be read, and the parser below is not
    // reached.
    if (bytes && !is_valid_utf8(*bytes)) bytes = std::unexpected(Cause("stream did not contain valid UTF-8"));
    auto text = wrap_io(std::move(bytes), "Failed to read " + std::string(option) + " " + output::shown_path(path));
    if (!text) return fail(std::move(text.error()));
    auto value = parse_query_json(*text, option);
    if (!value) return value;
    if (object_required && !value->is_object()) {
        return fail(CliError::api_message(std::string(option) + " must contain a JSON object."));
    }
    return value;
}

Result<PreparedRowQuery> build_query_request(const QueryArgs& args, std::uint64_t total_limit) {
    // Stays empty when no query option is given, and the request then goes out without a query.
    // The sources are tried in order: with --query present, none of the files is read.
    std::optional<nlohmann::json> query;
    if (args.query) {
        auto value = parse_query_json(*args.query, "--query");
        if (!value) return fail(std::move(value.error()));
        if (!value->is_object()) return fail(CliError::api_message("--query must be a JSON object."));
        query = std::move(*value);
    } else if (args.query_file) {
        auto value = read_query_input_file(*args.query_file, "--query-file", true);
        if (!value) return fail(std::move(value.error()));
        query = std::move(*value);
    } else {
        std::optional<nlohmann::json> filter;
        std::optional<nlohmann::json> sorts;
        // Any JSON value is taken as the filter, even null: the optional then holds a value, so
        // the query below still gets its filter member.
        if (args.filter_file) {
            auto value = read_query_input_file(*args.filter_file, "--filter-file", false);
            if (!value) return fail(std::move(value.error()));
            filter = std::move(*value);
        }
        if (args.sort_file) {
            auto value = read_query_input_file(*args.sort_file, "--sort-file", false);
            if (!value) return fail(std::move(value.error()));
            if (!value->is_array()) return fail(CliError::api_message("--sort-file must contain a JSON array."));
            sorts = std::move(*value);
        }
        if (filter || sorts) {
            query = nlohmann::json::object();
            if (filter) (*query)["filter"] = std::move(*filter);
            if (sorts) (*query)["sorts"] = std::move(*sorts);
        }
    }

    bool explicit_sorts = false;
    if (query) {
        if (auto sorts = query->find("sorts"); sorts != query->end()) {
            if (!sorts->is_array()) return fail(CliError::api_message("--query sorts must be a JSON array."));
            // An empty list counts as no sorts: {"sorts": []} may go with a cursor, but not with
            // an offset unless a view is named.
            explicit_sorts = !sorts->empty();
        }
    }
    if (args.cursor) {
        if (trim_whitespace(*args.cursor).empty()) return fail(CliError::api_message("Query cursor cannot be empty."));
        if (explicit_sorts) return fail(CliError::api_message("Cursor pagination cannot be used with explicit sorts."));
    }
    if (args.offset && !explicit_sorts && !args.view_id) {
        return fail(CliError::api_message("Offset pagination requires a sort."));
    }

    PreparedRowQuery prepared;
    prepared.request.query = std::move(query);
    prepared.request.columns = args.columns;
    // The first page asks for no more than the run wants: a total of 30 gives a limit of 30, a
    // total of 250 gives 100 and leaves 150 for later pages.
    prepared.request.limit = std::min(total_limit, kRowsPerRequest);
    prepared.request.cursor = args.cursor;
    prepared.request.offset = args.offset;
    prepared.explicit_sorts = explicit_sorts;
    return prepared;
}

CliError query_invalid_error(const records::QueryRejected& rejected) {
    return CliError::api_status(api::format_client_error_details(rejected.message, records::wire_name(rejected.code),
                                                                 rejected.diagnostics, rejected.request_id),
                                "Use table and column IDs returned by `lmr tabrix tables get`.", std::nullopt);
}

}  // namespace lmr::commands::tabrix

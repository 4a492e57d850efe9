#include "commands/datasources/query.hpp"

#include <algorithm>

#include "commands/datasources/result_table.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"
#include "output/sanitize.hpp"
#include "output/table.hpp"
#include "public_api/executor.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"

namespace lmr::commands::datasources {

namespace {

constexpr std::uint64_t kMaxPageSize = 100;

Result<void> write_err(output::Console& console, const std::string& text) {
    return wrap_output_write_error(console.err.write(text));
}

}  // namespace

Result<QueryOutcome> fetch_query_pages(const public_api::PublicApiContext& context, const QueryArgs& args,
                                       std::string_view data_source_id, const std::optional<nlohmann::json>& filter) {
    auto segment = public_api::encode_path_segment(data_source_id, "data source ID");
    if (!segment) return std::unexpected(std::move(segment.error()));
    const std::string path = "/v1/data_sources/" + *segment + "/query";

    QueryOutcome outcome;
    std::optional<std::string> cursor = args.start_cursor;
    bool more = true;
    while (more && outcome.results.size() < args.limit) {
        std::uint64_t page_size = std::min<std::uint64_t>(args.limit - outcome.results.size(), kMaxPageSize);
        auto reply = public_api::execute_public_api_request(
            context, {.method = "POST", .path = path, .body = build_query_body(page_size, cursor, args.sort, filter)});
        if (!reply) return std::unexpected(map_data_source_query_error(std::move(reply.error()), args.id));
        auto body = public_api::read_public_api_response(context.console, std::move(*reply),
                                                         "Failed to parse the data source query response", context.verbose);
        if (!body) return std::unexpected(std::move(body.error()));

        std::size_t added = 0;
        if (auto results = body->find("results"); body->is_object() && results != body->end() && results->is_array()) {
            for (auto& page : *results) outcome.results.push_back(std::move(page));
            added = results->size();
        }
        auto has_more = body->is_object() ? body->find("has_more") : body->end();
        more = has_more != body->end() && has_more->is_boolean() && has_more->get<bool>();
        auto next = body->is_object() ? body->find("next_cursor") : body->end();
        outcome.next_cursor = next != body->end() && next->is_string() ? std::optional(next->get<std::string>()) : std::nullopt;
        cursor = outcome.next_cursor;
        // A reply that claims more but gives no rows or no cursor to go on
        // with would repeat the first page, or loop for ever: stop, and still
        // report what it claimed.
        if (added == 0 || !cursor) break;
    }
    if (outcome.results.size() > args.limit) outcome.results.erase(outcome.results.begin() + static_cast<std::ptrdiff_t>(args.limit), outcome.results.end());
    outcome.has_more = more || (outcome.results.size() < args.limit && outcome.next_cursor);
    return outcome;
}

Result<void> print_query_outcome(output::Console& console, const QueryOutcome& outcome, bool json, bool plain) {
    auto mode = output::output_mode_from_flags(json, plain, console);
    if (mode == output::OutputMode::Json) {
        nlohmann::json object{{"has_more", outcome.has_more},
                              {"next_cursor", outcome.next_cursor ? nlohmann::json(*outcome.next_cursor) : nlohmann::json()},
                              {"results", outcome.results}};
        return output::print_json_value(console, object, "Failed to serialize query results");
    }
    if (outcome.results.empty()) {
        if (mode == output::OutputMode::Human) return write_err(console, "No pages found in this data source.\n");
        return {};
    }
    std::vector<std::string> columns = collect_property_names(outcome.results);
    std::vector<std::string> headers{"ID"};
    for (const auto& name : columns) {
        // Property names are the service's text and reach the terminal as headers.
        headers.push_back(mode == output::OutputMode::Human ? output::sanitize_for_terminal(name) : name);
    }
    output::Table table(std::move(headers));
    for (auto& row : build_result_rows(outcome.results, columns)) {
        table.add_row(std::move(row));
    }
    if (auto printed = table.print(console.out, mode); !printed) return printed;
    if (outcome.has_more && outcome.next_cursor) {
        return write_err(console, "\nMore results available. Use --start-cursor " +
                                      output::sanitize_for_terminal(*outcome.next_cursor) + " to continue.\n");
    }
    return {};
}

Result<void> run_datasources_query(const LookupInputs& inputs, const QueryArgs& args, const StdinReader& read_stdin) {
    auto client = api::HttpClient::build(inputs.console.env);
    auto context = open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    auto filter = read_filter_argument(args.filter, args.filter_file, read_stdin);
    if (!filter) return std::unexpected(std::move(filter.error()));
    auto resolved = resolve_data_source(inputs, context->lumora_version, client, args.id);
    if (!resolved) return std::unexpected(map_data_source_query_error(std::move(resolved.error()), args.id));
    auto outcome = fetch_query_pages(*context, args, resolved->id, *filter);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return print_query_outcome(inputs.console, *outcome, args.json, args.plain);
}

}  // namespace lmr::commands::datasources

/*
 * Runs a data source query from argument to printed result. It opens the API context, reads the
 * filter, resolves the given ID to a data source, then collects pages of rows and prints them in
 * the chosen mode. Rows are references into parsed replies, so the outcome owns both and must
 * outlive any use of the rows. The paging state it ends with also decides whether the user is told
 * how to continue.
 */
#include "commands/datasources/query.hpp"

#include <algorithm>
#include <mutex>

#include "commands/datasources/result_table.hpp"
#include "error/report.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"
#include "output/table.hpp"
#include "public_api/executor.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::datasources {

namespace {

// Upper bound on the rows asked for in one request; larger limits are spread over several
// requests.
constexpr std::uint64_t kMaxPageSize = 100;

}  // namespace

Result<QueryOutcome> fetch_query_pages(const public_api::PublicApiContext& context, const QueryArgs& args,
                                       std::string_view data_source_id, const std::optional<nlohmann::json>& filter) {
    // The ID is encoded before it joins the path, so its characters cannot change the path's
    // structure. A failure here ends the command before any query is sent.
    auto segment = public_api::encode_path_segment(data_source_id, "data source ID");
    if (!segment) return std::unexpected(std::move(segment.error()));
    const std::string path = "/v1/data_sources/" + *segment + "/query";

    QueryOutcome outcome;
    // Starts from the user's cursor if there is one; after each reply it is replaced by that
    // reply's cursor.
    std::optional<std::string> cursor = args.start_cursor;
    bool more = true;
    while (more && outcome.results.size() < args.limit) {
        // Asks only for what is still missing. With a limit of 250 and full replies, the requests
        // ask for 100, 100 and 50. The loop condition keeps the collected size below the limit, so
        // the unsigned subtraction cannot wrap.
        std::uint64_t page_size = std::min<std::uint64_t>(args.limit - outcome.results.size(), kMaxPageSize);
        auto reply = public_api::execute_public_api_request(
            context, {.method = "POST",
                      .path = path,
                      .body = build_query_body(page_size, cursor, args.sort, filter),
                      .repeatable = true});
        // The error hint names the argument's ID rather than the resolved one, since that is the
        // ID the user will recognise.
        if (!reply) return std::unexpected(map_data_source_query_error(std::move(reply.error()), args.id));
        auto body = public_api::read_public_api_value(context.console, std::move(*reply),
                                                      "Failed to parse the data source query response", context.verbose);
        if (!body) return std::unexpected(std::move(body.error()));
        // Each value sits behind its own pointer because the row references point into it. When
        // the vector grows it moves the pointers, not the values, so rows gathered from earlier
        // replies stay valid.
        const records::Value& held = *outcome.replies.emplace_back(std::make_unique<const records::Value>(std::move(*body)));

        const records::Value::Ref root = held.root();
        std::size_t added = 0;
        // A missing or non-array `results` counts as zero rows, which ends the loop below instead
        // of failing the command.
        if (auto results = records::find(root, "results"); results && records::is_array(*results)) {
            results->for_each_element([&](records::Value::Ref page) { outcome.results.push_back(page); });
            added = results->size();
        }
        auto has_more = records::find(root, "has_more");
        // Only a boolean true continues the paging; a missing member or one of another type counts
        // as false.
        more = has_more && has_more->kind() == records::Value::Kind::Boolean && has_more->boolean();
        auto next = records::string_member(root, "next_cursor");
        // Overwritten on every reply, even with nothing, so a cursor from an earlier page never
        // survives into the outcome.
        outcome.next_cursor = next ? std::optional<std::string>(*next) : std::nullopt;
        cursor = outcome.next_cursor;
        // A reply that claims more but gives no rows or no cursor to go on
        // with would repeat the first page, or loop for ever: stop, and still
        // report what it claimed.
        if (added == 0 || !cursor) break;
    }
    // A reply may hold more rows than were asked for. Only the references are dropped here; the
    // replies that hold the rows stay.
    if (outcome.results.size() > args.limit)
        outcome.results.erase(outcome.results.begin() + static_cast<std::ptrdiff_t>(args.limit), outcome.results.end());
    // Stopping at a limit of 25 while the reply says has_more leaves `more` true. If the reply
    // says false but gives a cursor, 10 rows of 25 still report more, while a full 25 do not.
    outcome.has_more = more || (outcome.results.size() < args.limit && outcome.next_cursor);
    return outcome;
}

Result<void> print_query_outcome(output::Console& console, const QueryOutcome& outcome, bool json, bool plain) {
    auto mode = output::output_mode_from_flags(json, plain, console);
    if (mode == output::OutputMode::Json) {
        // Written as it goes, in the byte order of the keys like every object.
        std::lock_guard hold(console.out.lock());
        return output::stream_json(console.out, output::JsonWriter::Style::Indented, "Failed to serialize query results",
                                   [&](output::JsonWriter& w) {
                                       w.begin_object();
                                       w.key("has_more");
                                       w.boolean(outcome.has_more);
                                       w.key("next_cursor");
                                       // The key is written as null when there is no cursor, so
                                       // the object has the same three keys in every case.
                                       if (outcome.next_cursor) {
                                           w.string(*outcome.next_cursor);
                                       } else {
                                           w.null();
                                       }
                                       w.key("results");
                                       w.begin_array();
                                       for (const auto& page : outcome.results) records::write(w, page);
                                       w.end_array();
                                       w.end_object();
                                   });
    }
    // An empty result is a success. Only the human mode says so; plain mode prints nothing, which
    // keeps the note out of piped data.
    if (outcome.results.empty()) {
        if (mode == output::OutputMode::Human) return wrap_output_write_error(print_note(console, "No pages found in this data source."));
        return {};
    }
    // The columns come from the fetched rows, not from a schema, and the same list drives both
    // headers and cells so that they line up. ID is always the first header.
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
    // Both parts are needed: without a cursor there would be no value to offer for continuing. The
    // note follows the table, so a failed table write returns before it.
    if (outcome.has_more && outcome.next_cursor) {
        return wrap_output_write_error(print_note_after_gap(
            console, "More results available. Use --start-cursor " + output::sanitize_for_terminal(*outcome.next_cursor) + " to continue."));
    }
    return {};
}

Result<void> run_datasources_query(const LookupInputs& inputs, const QueryArgs& args, const StdinReader& read_stdin) {
    auto client = api::HttpClient::build(inputs.console.env);
    auto context = open_public_api_context(inputs, args.lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    // The filter is read and parsed before the ID is resolved, so a broken filter stops the
    // command before that lookup and before any query.
    auto filter = read_filter_argument(args.filter, args.filter_file, read_stdin);
    if (!filter) return std::unexpected(std::move(filter.error()));
    auto resolved = resolve_data_source(inputs, context->lumora_version, client, args.id);
    // Resolution failures go through the same mapping as query failures, so a 404 in either step
    // names the ID the user gave.
    if (!resolved) return std::unexpected(map_data_source_query_error(std::move(resolved.error()), args.id));
    auto outcome = fetch_query_pages(*context, args, resolved->id, *filter);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return print_query_outcome(inputs.console, *outcome, args.json, args.plain);
}

}  // namespace lmr::commands::datasources

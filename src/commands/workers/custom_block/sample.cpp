/*
 * Fetches a data source and, unless only the schema is wanted, some of its rows, and turns them
 * into a local JSON file. The object and the query reply are merged into one compact JSON text,
 * which is handed to the converter, and the converted document is written out. The title read from
 * the object serves three times: in the note, as the sample's name and in the default file name.
 * Each step returns at its first failure, so no file is written unless all before it succeeded.
 */
#include "commands/workers/custom_block/sample.hpp"

#include "commands/datasources/datasources.hpp"
#include "commands/datasources/query_request.hpp"
#include "commands/datasources/resolution.hpp"
#include "commands/workers/custom_block/api.hpp"
#include "commands/workers/custom_block/sample_write.hpp"
#include "commands/workers/custom_block/data_source_naming.hpp"
#include "output/console.hpp"
#include "output/sanitize.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"
#include "output/json_writer.hpp"
#include "records/value_access.hpp"
#include "error/report.hpp"

namespace lmr::commands::workers {

namespace {

using nlohmann::json;
using records::Value;

// The query reply for at most --limit rows.
Result<Value> query_sample_rows(const public_api::PublicApiContext& api, const CustomBlockSampleArgs& args,
                                const std::string& data_source_id, const std::optional<json>& filter) {
    auto segment = public_api::encode_path_segment(data_source_id, "data source ID");
    if (!segment) return std::unexpected(std::move(segment.error()));
    auto body = datasources::build_query_body(args.limit, std::nullopt, args.sort, filter);
    auto reply = send_custom_block_request(api, "/v1/data_sources/" + *segment + "/query", std::move(body),
                                           "Failed to parse the data source query response");
    // The request uses the resolved ID, but the error is mapped with the ID from the command line,
    // the one the user knows.
    if (!reply) return std::unexpected(datasources::map_data_source_query_error(std::move(reply.error()), args.id));
    return reply;
}

}  // namespace

// Members come in a fixed order: name, properties, results. A missing title drops "name", but
// requested properties or rows that are absent from the reply are written as an empty object or
// array, so the key is still there.
Step<std::string> build_sample_input(Value::Ref data_source, const std::optional<std::string>& title,
                                     bool with_properties, std::optional<Value::Ref> rows) {
    output::JsonWriter w(output::JsonWriter::Style::Compact);
    w.begin_object();
    if (title) {
        w.key("name");
        w.string(*title);
    }
    if (with_properties) {
        w.key("properties");
        if (auto properties = records::find(data_source, "properties")) {
            records::write(w, *properties);
        } else {
            w.begin_object();
            w.end_object();
        }
    }
    if (rows) {
        w.key("results");
        if (auto results = records::find(*rows, "results"); results && records::is_array(*results)) {
            records::write(w, *results);
        } else {
            w.begin_array();
            w.end_array();
        }
    }
    w.end_object();
    return std::move(w).finish();
}

// "Customer Orders" gives data/customer_orders.json. Without a title, or with one that has no
// ASCII letter or digit, the file is data/data_source.json.
std::filesystem::path default_sample_path(const std::optional<std::string>& title) {
    std::optional<std::string> key = title ? slugify_identifier(*title) : std::nullopt;
    return std::filesystem::path("data") / ((key ? *key : std::string("data_source")) + ".json");
}

Result<void> run_custom_block_sample(CommandContext& context, const CustomBlockSampleArgs& args) {
    auto token = context.api_token();
    if (!token) return std::unexpected(std::move(token.error()));
    auto api = build_custom_block_api_client(context, std::move(*token), args.lumora_version);
    if (!api) return std::unexpected(std::move(api.error()));
    // The filter is read before the data source is looked up, so an unusable filter ends the
    // command before that lookup and the query.
    auto filter = datasources::read_filter_argument(args.filter, args.filter_file, context.console.read_stdin);
    if (!filter) return std::unexpected(std::move(filter.error()));

    auto resolved = datasources::resolve_data_source(datasources::lookup_inputs(context), api->lumora_version,
                                                     context.http(), args.id);
    if (!resolved) return std::unexpected(datasources::map_data_source_not_found(std::move(resolved.error()), args.id));
    auto data_source = public_api::read_public_api_value(context.console, std::move(resolved->reply),
                                                         "Failed to parse the data source response", context.verbose);
    if (!data_source) return std::unexpected(datasources::map_data_source_not_found(std::move(data_source.error()), args.id));

    const auto title = data_source_title(data_source->root());
    // The lookup can settle on another ID than the one given; the note tells the user which data
    // source is really sampled.
    if (resolved->id != args.id) {
        std::string line = "Sampling data source " + (title ? *title : std::string("(unnamed)")) + " (" + resolved->id + ").";
        (void)print_note(context.console, output::sanitize_for_terminal(line));
    }
    // Owns the query reply, because the builder below receives only a reference into it; it has to
    // live until that call returns.
    std::optional<Value> rows;
    if (!args.schema_only) {
        auto queried = query_sample_rows(*api, args, resolved->id, *filter);
        if (!queried) return std::unexpected(std::move(queried.error()));
        rows = std::move(*queried);
    }
    // An empty `rows` leaves "results" out altogether, unlike a query that matched nothing, which
    // still yields an empty array.
    auto input = build_sample_input(data_source->root(), title, !args.row_only,
                                    rows ? std::optional<Value::Ref>(rows->root()) : std::nullopt);
    if (!input) return fail(CliError::json("Failed to serialize the sample output", std::move(input.error())));
    // The path is settled before conversion because the converter takes it as well as the final
    // write.
    const std::filesystem::path out_path = args.out ? *args.out : default_sample_path(title);

    auto document = convert_sample(std::move(*input), out_path);
    if (!document) return std::unexpected(std::move(document.error()));
    return write_sample_file(context.console, *document, out_path, args.row_only, args.overwrite);
}

}  // namespace lmr::commands::workers

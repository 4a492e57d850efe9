/*
 * Turns an ID into a data source by GET requests to the public API, taking a 404 as a sign that
 * the ID may be of the other kind. IDs are encoded as path segments before a request is built, and
 * token, version and base URL are gathered into a context that the requests share. The full lookup
 * tries the ID as a data source, then as a database, and then fetches the data source which that
 * database names. An ID that comes back unchanged from the database step is taken to mean that no
 * database was found either.
 */
#include "commands/datasources/resolution.hpp"

#include "output/console.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "public_api/executor.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"
#include "public_api/version.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::datasources {

namespace {

constexpr std::string_view kDataSourceLabel = "data source ID";
constexpr std::string_view kDatabaseLabel = "database ID";

// An error without a status compares unequal to 404, so it does not count as not found and ends a
// lookup instead of starting the fallback.
bool is_not_found(const CliError& error) { return error.kind() == CliError::Kind::Api && error.status() == 404; }

// A missing member and one that is not a string both become an empty text, so callers cannot tell
// them from a string that is really empty.
std::string text_member(records::Value::Ref value, std::string_view key) {
    return std::string(records::string_member(value, key).value_or(std::string_view()));
}

Result<api::Response> get_path(const public_api::PublicApiContext& context, std::string path) {
    return public_api::execute_public_api_request(context, {.method = "GET", .path = std::move(path)});
}

Result<std::vector<DataSourceEntry>> read_database_reply(const public_api::PublicApiContext& context,
                                                         std::string path) {
    auto reply = get_path(context, std::move(path));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto body = public_api::read_public_api_value(context.console, std::move(*reply),
                                                  "Failed to parse the database response", context.verbose);
    if (!body) return std::unexpected(std::move(body.error()));
    // The entries own copies of their texts, so they stay valid after `body` is destroyed on
    // return.
    std::vector<DataSourceEntry> entries;
    // A reply without a usable list is not an error here; resolve_database_data_source later
    // reports it as a database with no data sources.
    if (auto list = records::find(body->root(), "data_sources"); list && records::is_array(*list)) {
        entries.reserve(list->size());
        list->for_each_element([&](records::Value::Ref element) { entries.push_back(read_data_source_entry(element)); });
    }
    return entries;
}

}  // namespace

// An element without these strings still becomes an entry, so it counts when
// resolve_database_data_source checks for exactly one.
DataSourceEntry read_data_source_entry(records::Value::Ref element) {
    return {text_member(element, "id"), text_member(element, "name")};
}

Result<public_api::PublicApiContext> open_public_api_context(const LookupInputs& inputs,
                                                            const std::optional<std::string>& lumora_version,
                                                            const api::HttpClient& client) {
    // The token comes first: when there is none, the version lookup, which is handed the HTTP
    // client, does not run.
    auto token = config::resolve_api_token(inputs.tokens, inputs.environment, inputs.project_file);
    if (!token) return std::unexpected(std::move(token.error()));
    auto version = public_api::resolve_lumora_version(inputs.console, lumora_version, client);
    if (!version) return std::unexpected(std::move(version.error()));
    return public_api::PublicApiContext{config::resolve_api_base_url(inputs.console.env, inputs.environment),
                                        std::move(*token),
                                        std::move(*version),
                                        client,
                                        inputs.console,
                                        inputs.verbose,
                                        inputs.unsafe_verbose};
}

Result<api::Response> fetch_data_source(const public_api::PublicApiContext& context, std::string_view id) {
    // An ID that cannot be encoded fails here, before any request is sent.
    auto segment = public_api::encode_path_segment(id, kDataSourceLabel);
    if (!segment) return std::unexpected(std::move(segment.error()));
    return get_path(context, "/v1/data_sources/" + *segment);
}

Result<std::vector<DataSourceEntry>> fetch_database_data_sources(const LookupInputs& inputs,
                                                                 const std::optional<std::string>& lumora_version,
                                                                 const api::HttpClient& client, std::string_view id) {
    // An ID no path can carry is refused before the token or version lookups
    // could send anything.
    auto segment = public_api::encode_path_segment(id, kDatabaseLabel);
    if (!segment) return std::unexpected(std::move(segment.error()));
    auto context = open_public_api_context(inputs, lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    return read_database_reply(*context, "/v1/databases/" + *segment);
}

Result<std::string> resolve_database_data_source(const LookupInputs& inputs, std::optional<std::string> lumora_version,
                                                 std::string_view id) {
    auto client = api::HttpClient::build(inputs.console.env);
    // A version given by the caller wins over the environment variable. With neither, the empty
    // optional goes on and resolve_lumora_version settles it.
    if (!lumora_version) lumora_version = inputs.console.env.non_empty("LUMORA_API_VERSION");
    auto entries = fetch_database_data_sources(inputs, lumora_version, client, id);
    if (!entries) {
        // A 404 becomes a success that carries `id` unchanged, since the ID may already name a
        // data source. resolve_data_source compares the result with its input to recognise this
        // case, so changing the value returned here would break that test.
        if (is_not_found(entries.error())) return std::string(id);
        return std::unexpected(std::move(entries.error()));
    }
    if (entries->size() == 1) return std::move(entries->front().id);
    const std::string quoted = "Database " + output::in_backticks(id);
    if (entries->empty())
        return fail(CliError::user(quoted + " has no data sources.", "Open the database in Lumora and confirm it contains a table."));
    // Two entries named Tasks and Notes with the IDs a1 and b2 are listed as "Tasks (a1), Notes
    // (b2)", so the user can pick an ID for the next try.
    std::string list;
    for (const auto& entry : *entries) {
        if (!list.empty()) list += ", ";
        // Names come from the service and end up on the terminal.
        list += output::sanitize_for_terminal(entry.name + " (" + entry.id + ")");
    }
    return fail(CliError::user(quoted + " has " + std::to_string(entries->size()) + " data sources: " + list + ".",
                               "Retry with one of the data source IDs."));
}

Result<ResolvedDataSource> resolve_data_source(const LookupInputs& inputs,
                                               const std::optional<std::string>& lumora_version,
                                               const api::HttpClient& client, std::string_view id) {
    // Checked before the context is opened, so a bad ID is refused without a token or version
    // lookup. The segment itself is dropped because fetch_data_source encodes the ID again.
    if (auto segment = public_api::encode_path_segment(id, kDataSourceLabel); !segment)
        return std::unexpected(std::move(segment.error()));
    auto context = open_public_api_context(inputs, lumora_version, client);
    if (!context) return std::unexpected(std::move(context.error()));
    auto direct = fetch_data_source(*context, id);
    if (direct) return ResolvedDataSource{std::move(*direct), std::string(id)};
    if (!is_not_found(direct.error())) return std::unexpected(std::move(direct.error()));
    // Kept for the case where the database lookup finds nothing either: the user then sees the
    // error of the request for the ID as typed.
    CliError not_found = std::move(direct.error());

    // The caller's own version goes on, not the resolved one: the database
    // lookup resolves everything again.
    auto from_database = resolve_database_data_source(inputs, lumora_version, id);
    // A database with no data sources or with several reports its own error here, not the earlier
    // 404.
    if (!from_database) return std::unexpected(std::move(from_database.error()));
    // The database request answered 404 as well: nothing exists under `id`.
    if (*from_database == id) return std::unexpected(std::move(not_found));
    // The context of the first request is used again, so both data-source requests go out with the
    // same token, version and base URL. A failure now, even a 404, is returned as it is.
    auto found = fetch_data_source(*context, *from_database);
    if (!found) return std::unexpected(std::move(found.error()));
    return ResolvedDataSource{std::move(*found), std::move(*from_database)};
}

}  // namespace lmr::commands::datasources

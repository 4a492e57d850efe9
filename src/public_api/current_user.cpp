/*
 * Fetches the token's user with one GET and picks the trash body for an API version. The fetch
 * builds the URL and headers, checks the request, sends it, maps an error status and only then
 * parses the body; the first step that fails ends it with its own message.
 */
#include "public_api/current_user.hpp"

#include "api/verbose_log.hpp"
#include "ids/url.hpp"
#include "public_api/docs_base.hpp"
#include "public_api/replies.hpp"

namespace lmr::public_api {

Result<records::Value> fetch_current_user(const PublicApiContext& context) {
    auto url = ids::parse_url(join_url_path(context.base_url, "v1/users/me"));
    if (!url) return fail(CliError::api_message("Failed to construct the public API request URL: " + url.error()));
    api::Request request("GET", ids::href(*url));
    request.header("Authorization", "Bearer " + context.token);
    request.header("Lumora-Version", context.lumora_version);
    // Checked before logging and sending, so a request that can't be built is reported as such and
    // never goes out.
    if (auto checked = context.client.check(request); !checked) {
        return fail(CliError::http("Failed to build /v1/users/me request", std::nullopt, std::move(checked.error().cause)));
    }
    if (context.verbose) {
        api::log_request(context.console, request.method(), request.url(), request.headers(), context.unsafe_verbose);
    }
    auto reply = context.client.send(std::move(request));
    if (!reply) return fail(CliError::http("Failed to fetch /v1/users/me", std::nullopt, std::move(reply.error().cause)));
    // Logged before the status check, which takes the reply over, so error replies show up in the
    // log too.
    if (context.verbose) api::log_response(context.console, reply->status(), reply->headers(), context.unsafe_verbose);
    auto checked = map_public_api_error(context.console, std::move(*reply), "Failed to fetch /v1/users/me", context.verbose);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return read_public_api_value(context.console, std::move(*checked), "Failed to parse the /v1/users/me response",
                                 context.verbose);
}

// The comparison relies on zero-padded dates: "2025-12-31" sorts before the limit and gives
// archived, but "2026-3-11" would sort after it, as '3' is greater than '0'.
nlohmann::json build_trash_body(std::string_view lumora_version) {
    // Versions are dates: byte order is date order.
    if (lumora_version < std::string_view("2026-03-11")) return nlohmann::json{{"archived", true}};
    return nlohmann::json{{"in_trash", true}};
}

}  // namespace lmr::public_api

/*
 * Makes the client from credentials or from loose parts, both ending in the one private
 * constructor, and turns a client and a path into a request carrying its token.
 */
#include "api/api_client.hpp"

#include "config/credentials.hpp"

namespace lmr::api {

// The credentials are taken by value, so their two strings can be moved out.
ApiClient::ApiClient(output::Console& console, config::ServiceCredentials credentials, bool verbose, bool unsafe_verbose)
    : ApiClient(from_parts(console, std::move(credentials.base_url), std::move(credentials.token), verbose, unsafe_verbose)) {}

ApiClient ApiClient::from_parts(output::Console& console, std::string base_url, std::string token, bool verbose,
                                bool unsafe_verbose) {
    return ApiClient(console, std::move(base_url), std::move(token), HttpClient::build(console.env), verbose, unsafe_verbose);
}

Request build_authorized_request(const ApiClient& client, std::string_view path) {
    Request request("POST", client.base_url() + std::string(path));
    request.header("authorization", "Bearer " + client.token());
    if (client.small_replies()) request.small_reply();
    return request;
}

}  // namespace lmr::api

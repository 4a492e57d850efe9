#include "api/api_client.hpp"

namespace lmr::api {

ApiClient ApiClient::from_parts(output::Console& console, std::string base_url, std::string token, bool verbose,
                                bool unsafe_verbose) {
    return ApiClient(console, std::move(base_url), std::move(token), HttpClient::build(console.env), verbose, unsafe_verbose);
}

Request build_authorized_request(const ApiClient& client, std::string_view path) {
    Request request("POST", client.base_url() + std::string(path));
    request.header("authorization", "Bearer " + client.token());
    return request;
}

}  // namespace lmr::api

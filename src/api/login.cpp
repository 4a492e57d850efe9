#include "api/login.hpp"

#include "api/status_check.hpp"
#include "api/typed_call.hpp"

namespace lmr::api {

namespace {

bool is_success(const Response& reply) { return reply.status() >= 200 && reply.status() <= 299; }

}  // namespace

Result<records::LoginInitResponse> start_login(const HttpClient& http, std::string_view base_url) {
    Request request("POST", std::string(base_url) + "/api/v3/workersCliLoginInit");
    request.json(std::string("{}"));
    auto reply = http.send(std::move(request));
    if (!reply) return fail(CliError::http("Failed to start login", std::nullopt, reply.error().cause));
    if (!is_success(*reply)) return fail(plain_status_error("Login init failed: ", *reply));
    return decode_reply<records::LoginInitResponse>(std::move(*reply), "Failed to parse login init response");
}

}  // namespace lmr::api

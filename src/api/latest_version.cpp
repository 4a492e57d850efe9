/*
 * Makes one GET under a five-second client limit and reduces the reply to bare version text; a
 * failed send, a status outside 200 to 299 or an unreadable body each ends it with an error.
 */
#include "api/latest_version.hpp"

#include <chrono>

#include "api/http.hpp"
#include "api/status_check.hpp"
#include "base/utf8.hpp"

namespace lmr::api {

Result<std::string> fetch_latest_version(const EnvVars& env, std::string_view install_base_url) {
    auto http = HttpClient::build(env, std::chrono::seconds(5));
    auto reply = http.send(Request("GET", std::string(install_base_url) + "/latest.txt"));
    if (!reply) return fail(CliError::http("Failed to check for updates", std::nullopt, reply.error().cause));
    if (!reply->success()) return fail(plain_status_error("Failed to check for updates: ", *reply));
    auto body = reply->bytes();
    if (!body) return fail(CliError::http("Failed to read update response", std::nullopt, body.error().cause));
    std::string text = to_utf8_lossy(*body);
    // `version` only views `text`, so the return copies it out: "vv1.2\n" gives "1.2".
    std::string_view version = trim_whitespace(text);
    while (version.starts_with('v')) version.remove_prefix(1);
    return std::string(version);
}

}  // namespace lmr::api

// What every public-API call of a command needs, gathered once by the
// command and lent to each call.
#pragma once

#include <optional>
#include <string>

#include "error/cli_error.hpp"

namespace lmr::api {
class HttpClient;
}
namespace lmr::output {
struct Console;
}

namespace lmr::public_api {

struct PublicApiContext {
    // From LUMORA_API_BASE_URL or the environment's default (config::resolve_api_base_url).
    std::string base_url;
    // From config::resolve_api_token.
    std::string token;
    // The Lumora-Version header, from resolve_lumora_version.
    std::string lumora_version;
    // The command's client, shared by all its calls.
    const api::HttpClient& client;
    // Where the verbose logs go.
    output::Console& console;
    bool verbose = false;
    bool unsafe_verbose = false;
};

// The context of a command's public-API calls: the Lumora-Version header is
// `version_override` when given, else the one the OpenAPI document declares
// (fetched or cached through `client`).
Result<PublicApiContext> open_public_api(output::Console& console, const api::HttpClient& client, std::string base_url,
                                         std::string token, const std::optional<std::string>& version_override,
                                         bool verbose, bool unsafe_verbose);

}  // namespace lmr::public_api

// The value of the Lumora-Version header: the one the user names, else the
// one the OpenAPI document declares first.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/environment.hpp"
#include "error/cli_error.hpp"

namespace lmr::api {
class HttpClient;
}
namespace lmr::output {
struct Console;
}

namespace lmr::public_api {

inline constexpr std::string_view kStaleSpecWarning =
    "Falling back to a stale cached OpenAPI spec because the live spec could not be fetched.";

// `explicit_version` unchanged when given (--lumora-version, or
// LUMORA_API_VERSION read by the caller); else the document's version, with
// the stale-copy warning on standard error when the document is an old copy.
Result<std::string> resolve_lumora_version(output::Console& console, const std::optional<std::string>& explicit_version,
                                           const api::HttpClient& client);

// The first element of /components/parameters/lumoraVersion/schema/enum.
Result<std::string> lumora_version_from_spec(const nlohmann::json& document);

// The public-API base URL of an environment (LUMORA_API_BASE_URL first).
std::string public_api_base_url(const EnvVars& env, config::Environment environment);

}  // namespace lmr::public_api

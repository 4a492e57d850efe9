/*
 * Finds the value of the version header. An explicit version is returned at once; otherwise the
 * OpenAPI document is loaded and the first entry of the header's enum is taken.
 */
#include "public_api/version.hpp"

#include "error/report.hpp"
#include "output/console.hpp"
#include "public_api/fragment.hpp"
#include "public_api/openapi_cache.hpp"

namespace lmr::public_api {

Result<std::string> resolve_lumora_version(output::Console& console, const std::optional<std::string>& explicit_version,
                                           const api::HttpClient& client) {
    if (explicit_version) return *explicit_version;
    auto loaded = load_openapi_spec(console.env, client);
    if (!loaded) {
        return fail(CliError::api("Failed to determine the latest Lumora-Version header: " + loaded.error().display(),
                                  "Pass `--lumora-version` or set LUMORA_API_VERSION."));
    }
    // A stale copy only warns: its version is still used.
    if (loaded->stale) print_warning(console, kStaleSpecWarning);
    return lumora_version_from_spec(loaded->document);
}

Result<std::string> lumora_version_from_spec(const nlohmann::json& document) {
    const nlohmann::json* values = find_at(document, {"components", "parameters", "lumoraVersion", "schema", "enum"});
    // The order of the tests matters: `front` on an empty array is undefined, and `get` would
    // throw on a value that is no string. A document that fails any of them ends in the error
    // below.
    if (values && values->is_array() && !values->empty() && values->front().is_string()) return values->front().get<std::string>();
    return fail(CliError::api_message("OpenAPI spec is missing the Lumora-Version header enum."));
}

std::string public_api_base_url(const EnvVars& env, config::Environment environment) {
    return config::resolve_api_base_url(env, environment);
}

}  // namespace lmr::public_api

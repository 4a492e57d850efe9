/*
 * Settles the API version first, the one step that can fail, then bundles it with the base URL and
 * token. The context keeps client and console by reference, so both must outlive it.
 */
#include "public_api/context.hpp"

#include "public_api/version.hpp"

namespace lmr::public_api {

Result<PublicApiContext> open_public_api(output::Console& console, const api::HttpClient& client, std::string base_url,
                                         std::string token, const std::optional<std::string>& version_override,
                                         bool verbose, bool unsafe_verbose) {
    auto version = resolve_lumora_version(console, version_override, client);
    if (!version) return std::unexpected(std::move(version.error()));
    return PublicApiContext{std::move(base_url), std::move(token), std::move(*version), client,
                            console,             verbose,          unsafe_verbose};
}

}  // namespace lmr::public_api

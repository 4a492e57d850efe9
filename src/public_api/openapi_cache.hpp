// The public API's OpenAPI document: fetched from the documentation host,
// kept for an hour in the cache directory (one file per documentation base
// URL), and taken from an older copy when the host cannot be reached.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/env.hpp"
#include "error/cli_error.hpp"

namespace lmr::api {
class HttpClient;
}

namespace lmr::public_api {

// A cached copy younger than this is used without asking the host.
inline constexpr long long kOpenApiFreshSeconds = 3600;

struct LoadedSpec {
    nlohmann::json document;
    // The live document was unavailable and this is an older cached copy.
    bool stale = false;
};

// The fresh cache, else the live document (cached afterwards), else any
// cached copy (stale); else the failure of the live fetch.
Result<LoadedSpec> load_openapi_spec(const EnvVars& env, const api::HttpClient& client);

// <cache dir>/public-api/openapi-<SipHash-1-3 of the URL and 0xFF>.json;
// none without a cache directory.
std::optional<std::filesystem::path> openapi_cache_path(const EnvVars& env, std::string_view docs_base_url);

// The cached document when the file was modified less than an hour ago (or
// in the future) and reads as JSON.
std::optional<nlohmann::json> read_fresh_openapi_cache(const std::optional<std::filesystem::path>& path);

// The cached document whatever its age; none when there is no file.
Result<std::optional<nlohmann::json>> read_openapi_cache(const std::filesystem::path& path);

// Replaces the cache file; a failure is silent.
void write_openapi_cache(const std::optional<std::filesystem::path>& path, const nlohmann::json& document);

}  // namespace lmr::public_api

// The documentation host, which publishes the public API's OpenAPI document
// and its Markdown pages, and the joining of a base URL and a path.
#pragma once

#include <string>
#include <string_view>

#include "base/env.hpp"

namespace lmr::public_api {

// The built-in documentation host.
inline constexpr std::string_view kDefaultDocsBaseUrl = "https://developers.lumora.com";

// LUMORA_API_DOCS_BASE_URL verbatim when set and not empty, else the built-in host.
std::string resolve_docs_base_url(const EnvVars& env);

// `base` without its trailing "/", one "/", and `path` without its leading "/".
std::string join_url_path(std::string_view base, std::string_view path);

}  // namespace lmr::public_api

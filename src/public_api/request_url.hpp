// The URL of a public-API request: the base URL, the normalised API path and
// the query pairs, serialised by the standard URL rules.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lmr::public_api {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// The base URL without its trailing "/", the normalised path, then the pairs
// form-encoded after any query the path carried; or the URL parser's error.
// `keep_trailing_slash`: a path ending in "/" keeps that slash.
std::expected<std::string, std::string> build_request_url(std::string_view base_url, std::string_view path,
                                                          const NameValues& query, bool keep_trailing_slash = false);

}  // namespace lmr::public_api

#include "public_api/request_url.hpp"

#include "ids/url.hpp"
#include "public_api/paths.hpp"

namespace lmr::public_api {

std::expected<std::string, std::string> build_request_url(std::string_view base_url, std::string_view path,
                                                          const NameValues& query, bool keep_trailing_slash) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    std::string text(base_url);
    // A path of slashes alone (normalized to "/" or to nothing) names the
    // base URL itself, whose own path must not gain a trailing slash.
    const std::string normalized = normalize_api_path(path);
    if (normalized != "/") text += normalized;
    if (keep_trailing_slash && normalized != "/" && path.ends_with('/')) text += '/';
    auto url = ids::parse_url(text);
    if (!url) return std::unexpected(std::move(url.error()));
    ids::append_query_pairs(*url, query);
    return ids::href(*url);
}

}  // namespace lmr::public_api

/*
 * Picks the documentation host and joins URLs with exactly one slash at the seam.
 */
#include "public_api/docs_base.hpp"

namespace lmr::public_api {

std::string resolve_docs_base_url(const EnvVars& env) {
    if (auto value = env.non_empty("LUMORA_API_DOCS_BASE_URL")) return *value;
    return std::string(kDefaultDocsBaseUrl);
}

std::string join_url_path(std::string_view base, std::string_view path) {
    while (base.ends_with('/')) base.remove_suffix(1);
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string out(base);
    out += '/';
    out += path;
    return out;
}

}  // namespace lmr::public_api

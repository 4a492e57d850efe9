#include "api/proxy.hpp"

#include <array>

#include "base/ascii.hpp"

namespace lmr::api {

namespace {

// A usable proxy URL from a variable's value: a bare "host:port" is an http
// proxy; a URL of another scheme than these is not a proxy we can use.
std::optional<std::string> proxy_url(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view text = *value;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    auto sep = text.find("://");
    if (sep == std::string_view::npos) return "http://" + std::string(text);
    static constexpr std::array<std::string_view, 4> schemes{"http", "https", "socks5", "socks5h"};
    std::string scheme = ascii_lower(text.substr(0, sep));
    for (auto known : schemes) {
        if (scheme == known && sep + 3 < text.size()) return std::string(text);
    }
    return std::nullopt;
}

// The first of `names` whose value is a usable proxy URL.
std::optional<std::string> first_proxy(const EnvVars& env, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (auto url = proxy_url(env.get(name))) return url;
    }
    return std::nullopt;
}

}  // namespace

ProxySettings ProxySettings::from_env(const EnvVars& env) {
    ProxySettings s;
    auto all = first_proxy(env, {"ALL_PROXY", "all_proxy"});
    s.https = first_proxy(env, {"HTTPS_PROXY", "https_proxy"});
    if (!s.https) s.https = all;
    if (!env.is_set("REQUEST_METHOD")) s.http = first_proxy(env, {"HTTP_PROXY", "http_proxy"});
    if (!s.http) s.http = all;
    // An upper-case NO_PROXY wins even when empty: it was set on purpose.
    auto no_proxy = env.get("NO_PROXY");
    if (!no_proxy) no_proxy = env.get("no_proxy");
    if (no_proxy) s.no_proxy = *no_proxy;
    return s;
}

std::string ProxySettings::for_scheme(std::string_view scheme) const {
    const auto& chosen = scheme == "https" ? https : http;
    return chosen ? *chosen : std::string();
}

}  // namespace lmr::api

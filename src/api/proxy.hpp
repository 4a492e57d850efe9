// Which proxy a request goes through, decided from the environment by the
// program itself: libcurl's own reading of these variables differs (it
// ignores HTTP_PROXY altogether), so it is handed the outcome per request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/env.hpp"

namespace lmr::api {

struct ProxySettings {
    std::optional<std::string> http;   // proxy URL for http:// requests
    std::optional<std::string> https;  // proxy URL for https:// requests
    std::string no_proxy;              // hosts that go direct, in the NO_PROXY list form

    // Read once when a client is built: ALL_PROXY / all_proxy for both
    // schemes, then HTTP_PROXY / http_proxy and HTTPS_PROXY / https_proxy
    // (upper case first) for their own scheme. When REQUEST_METHOD is set the
    // process runs as a CGI script, where HTTP_PROXY may come from a request
    // header ("Proxy:"), so neither HTTP_PROXY nor http_proxy is trusted.
    // A value that is empty or not a proxy URL counts as unset.
    static ProxySettings from_env(const EnvVars& env);

    // The proxy URL for a request whose URL has `scheme`, or "" for a direct
    // connection (libcurl's explicit "no proxy").
    std::string for_scheme(std::string_view scheme) const;
};

}  // namespace lmr::api

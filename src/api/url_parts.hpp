// URL checks of the HTTP layer, done with libcurl's own URL parser so that
// what we accept is exactly what the transfer will use. Private to src/api.
#pragma once

#include <string>

#include "api/curl_lib.hpp"

namespace lmr::api {

// The origin of a URL: scheme and host in lower case, the port with the
// scheme's default filled in.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(const Origin&) const = default;
};

// The origin of an absolute http or https URL; anything else is refused.
Step<Origin> http_origin(const curl::Lib& lib, const std::string& url);

// `location` (a redirect target, absolute or relative) resolved against `base`.
Step<std::string> resolve_location(const curl::Lib& lib, const std::string& base, const std::string& location);

}  // namespace lmr::api

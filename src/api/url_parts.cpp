/*
 * Splits and joins URLs through a libcurl URL handle that each function creates for itself and
 * that is released on every return path. The handle is filled by set() before get() asks it for
 * parts, and libcurl's error text becomes the returned cause. Messages that quote a URL pass it
 * through redact_url_userinfo first.
 */
#include "api/url_parts.hpp"

#include <memory>

#include "api/verbose_log.hpp"
#include "base/ascii.hpp"

namespace lmr::api {

namespace {

struct UrlHandle {
    const curl::Lib& lib;
    CURLU* h;
    ~UrlHandle() {
        if (h) lib.url_cleanup(h);
    }

    Step<std::string> get(CURLUPart part, unsigned flags) const {
        char* out = nullptr;
        CURLUcode rc = lib.url_get(h, part, &out, flags);
        if (rc != CURLUE_OK) return std::unexpected(Cause(lib.url_strerror(rc)));
        // libcurl allocates `out`, so the text is copied and the buffer given back through
        // libcurl's own free.
        std::string text(out);
        lib.free(out);
        return text;
    }

    Step<void> set(const std::string& url, unsigned flags) const {
        CURLUcode rc = lib.url_set(h, CURLUPART_URL, url.c_str(), flags);
        if (rc != CURLUE_OK) return std::unexpected(Cause(lib.url_strerror(rc)));
        return {};
    }
};

}  // namespace

Step<Origin> http_origin(const curl::Lib& lib, const std::string& url) {
    UrlHandle u{lib, lib.url()};
    if (!u.h) return std::unexpected(Cause("out of memory"));
    if (auto set = u.set(url, 0); !set) return std::unexpected(Cause("invalid URL " + redact_url_userinfo(url)).caused_by(set.error()));
    auto scheme = u.get(CURLUPART_SCHEME, 0);
    if (!scheme) return std::unexpected(scheme.error());
    if (*scheme != "http" && *scheme != "https") return std::unexpected(Cause("URL scheme is not allowed: " + *scheme));
    auto host = u.get(CURLUPART_HOST, 0);
    if (!host) return std::unexpected(Cause("invalid URL " + redact_url_userinfo(url)).caused_by(host.error()));
    auto port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!port) return std::unexpected(Cause("invalid URL " + redact_url_userinfo(url)).caused_by(port.error()));
    return Origin{*scheme, ascii_lower(*host), *port};
}

Step<std::string> resolve_location(const curl::Lib& lib, const std::string& base, const std::string& location) {
    UrlHandle u{lib, lib.url()};
    if (!u.h) return std::unexpected(Cause("out of memory"));
    if (auto set = u.set(base, 0); !set) return std::unexpected(set.error());
    if (auto set = u.set(location, CURLU_URLENCODE | CURLU_ALLOW_SPACE); !set) {
        return std::unexpected(Cause("invalid redirect location " + redact_url_userinfo(location)).caused_by(set.error()));
    }
    return u.get(CURLUPART_URL, 0);
}

}  // namespace lmr::api

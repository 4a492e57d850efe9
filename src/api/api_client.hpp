// The handle of the service's internal API (`POST {base}/api/v3/<operation>`)
// that a command builds once and lends to every call it makes.
#pragma once

#include <string>
#include <string_view>

#include "api/http.hpp"
#include "output/console.hpp"

namespace lmr::config {
struct ServiceCredentials;
}

namespace lmr::api {

class ApiClient {
public:
    // From a command's resolved credentials: their base URL and token (the
    // workspace ID is not needed by the calls).
    ApiClient(output::Console& console, config::ServiceCredentials credentials, bool verbose, bool unsafe_verbose);

    // `base_url` is used as given: paths are appended to it unchanged.
    // The client has no time limit. Verbose logs go to the console's
    // standard error.
    static ApiClient from_parts(output::Console& console, std::string base_url, std::string token, bool verbose,
                                bool unsafe_verbose);

    const std::string& base_url() const { return base_url_; }
    const std::string& token() const { return token_; }
    const HttpClient& http() const { return http_; }
    bool verbose() const { return verbose_; }
    bool unsafe_verbose() const { return unsafe_verbose_; }
    output::Console& console() const { return *console_; }
    // Every request of this client expects a small reply (Request::small_reply):
    // for a client that keeps many requests under way.
    void expect_small_replies() { small_replies_ = true; }
    bool small_replies() const { return small_replies_; }

private:
    ApiClient(output::Console& console, std::string base_url, std::string token, HttpClient http, bool verbose, bool unsafe_verbose)
        : console_(&console),
          base_url_(std::move(base_url)),
          token_(std::move(token)),
          http_(std::move(http)),
          verbose_(verbose),
          unsafe_verbose_(unsafe_verbose) {}

    output::Console* console_;
    std::string base_url_;
    std::string token_;
    HttpClient http_;
    bool verbose_;
    bool unsafe_verbose_;
    bool small_replies_ = false;
};

// A `POST` to the base URL followed directly by `path`, with the bearer
// token. Nothing is checked here: a URL or token that cannot be used fails
// when the request is sent.
Request build_authorized_request(const ApiClient& client, std::string_view path);

}  // namespace lmr::api

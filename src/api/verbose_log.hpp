// What `--verbose` shows on standard error: requests about to be sent,
// reply heads as they arrive and, for the calls that ask for it, reply and
// request bodies. Logging never changes a request or the outcome of a call,
// and a line that cannot be written is dropped.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/http.hpp"
#include "output/console.hpp"

namespace lmr::api {

// `url` with the user name and password it may carry ("https://u:p@host")
// shown as "<redacted>", as the token is: for logs and error causes.
std::string redact_url_userinfo(std::string_view url);

// "> METHOD URL" (the URL's user name and password redacted unless
// `unsafe`), then "> name: value" for each of the request's own headers,
// sorted by name and then by value. The `authorization` value shows as
// "<redacted>" unless `unsafe` (--unsafe-verbose) is set.
void log_request(output::Console& console, std::string_view method, std::string_view url, const Headers& headers, bool unsafe);

// "< STATUS [phrase]", then the reply's headers as log_request shows them.
void log_response(output::Console& console, std::uint16_t status, const Headers& headers, bool unsafe);

// A reply body by its content type: JSON pretty-printed, text line by line,
// anything else by its size. What the service sent reaches standard error
// without control characters.
void log_response_body(output::Console& console, std::string_view body, const std::optional<std::string>& content_type);

// `value` pretty-printed with sorted keys, each line after `prefix` (">" for
// what is sent, "<" for what is received).
void log_json_body(output::Console& console, const nlohmann::json& value, std::string_view prefix);

// True when every byte is a tab or visible ASCII (32 to 126): the header
// values the logs show as they are.
bool is_visible_ascii(std::string_view text);

// The reply's content type when it is visible ASCII, else nothing: what
// log_response_body is given.
std::optional<std::string> loggable_content_type(const Response& response);

}  // namespace lmr::api

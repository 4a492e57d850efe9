// Replies of the public API and of its documentation host: the status check
// every public-API call goes through, the reading of a reply as JSON, and a
// plain download of a text document.
#pragma once

#include <string>
#include <string_view>

#include "api/http.hpp"
#include "error/cli_error.hpp"
#include "records/value.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::public_api {

// A 2xx reply unchanged (its body unread); 401 as an Auth error; any other
// status as an Api error keeping the status, worded from the service's
// error body ("code" and "message") after `context`.
Result<api::Response> map_public_api_error(output::Console& console, api::Response reply, std::string_view context, bool verbose);

// The body of a 2xx reply as one JSON value in the compact form; `context`
// is the message of every failure (an unreadable body, or no JSON).
Result<records::Value> read_public_api_value(output::Console& console, api::Response reply, std::string_view context,
                                             bool verbose);

// The body of a plain GET (no token, no version header) as text.
Result<std::string> fetch_text(const api::HttpClient& client, std::string_view url, std::string_view context);

}  // namespace lmr::public_api

// The two exchanges of signing in, made before the program holds a token:
// open a login session, then poll it until the user has confirmed it in the
// browser. Neither carries a token, goes through the status check or is shown
// by --verbose.
#pragma once

#include <chrono>
#include <string_view>

#include "api/http.hpp"
#include "error/cli_error.hpp"
#include "records/login_init.hpp"

namespace lmr::api {

// POST {base}/api/v3/workersCliLoginInit with "{}".
Result<records::LoginInitResponse> start_login(const HttpClient& http, std::string_view base_url);

}  // namespace lmr::api

// The two exchanges of signing in, made before the program holds a token:
// open a login session, then poll it until the user has confirmed it in the
// browser. Neither carries a token, goes through the status check or is shown
// by --verbose.
#pragma once

#include <chrono>
#include <string_view>

#include "api/http.hpp"
#include "error/cli_error.hpp"
#include "records/login.hpp"
#include "records/login_init.hpp"

namespace lmr::api {

// POST {base}/api/v3/workersCliLoginInit with "{}".
Result<records::LoginInitResponse> start_login(const HttpClient& http, std::string_view base_url);

// How long a session is polled, and the pause between attempts.
struct RedeemPacing {
    std::chrono::milliseconds limit = std::chrono::seconds(300);
    std::chrono::milliseconds pause = std::chrono::seconds(2);
};

// Polls POST {base}/api/v3/workersCliLoginRedeem until the service answers
// "confirmed" or "expired" (handed back whole) or the time limit has passed
// (then "expired"). "pending" and a timed-out attempt are tried again after
// the pause; any other failure ends the polling at once.
Result<records::LoginRedeemResponse> redeem_login(const HttpClient& http, std::string_view base_url, std::string_view session_id,
                                                  RedeemPacing pacing = {});

}  // namespace lmr::api

/*
 * Opens a login session with a single POST, then redeems it by repeating another POST until
 * something other than pending comes back. The redeem loop blocks its thread, sleeping between
 * attempts.
 */
#include "api/login.hpp"

#include <thread>

#include "api/status_check.hpp"
#include "api/typed_call.hpp"
#include "records/workers_requests.hpp"

namespace lmr::api {

Result<records::LoginInitResponse> start_login(const HttpClient& http, std::string_view base_url) {
    Request request("POST", std::string(base_url) + "/api/v3/workersCliLoginInit");
    request.json(records::write_compact(records::EmptyRequest{}));
    auto reply = http.send(std::move(request));
    if (!reply) return fail(CliError::http("Failed to start login", std::nullopt, reply.error().cause));
    if (!reply->success()) return fail(plain_status_error("Login init failed: ", *reply));
    return decode_reply<records::LoginInitResponse>(std::move(*reply), "Failed to parse login init response");
}

Result<records::LoginRedeemResponse> redeem_login(const HttpClient& http, std::string_view base_url, std::string_view session_id,
                                                  RedeemPacing pacing) {
    using Clock = std::chrono::steady_clock;
    const std::string url = std::string(base_url) + "/api/v3/workersCliLoginRedeem";
    // Measured on the steady clock, so changing the system time neither shortens nor extends the
    // polling. With a zero limit one attempt is still made.
    const auto started = Clock::now();
    for (;;) {
        // Built anew each round because send() consumes it.
        Request request("POST", url);
        request.json(records::write_compact(records::LoginRedeemRequest{std::string(session_id)}));
        auto reply = http.send(std::move(request));
        // A timeout falls through to the limit check. It arises only if `http` has a time limit of
        // its own: `pacing.limit` does not interrupt an attempt under way.
        if (!reply && !reply.error().timed_out()) {
            return fail(CliError::http("Login redeem request failed", std::nullopt, reply.error().cause));
        }
        if (reply) {
            if (!reply->success()) return fail(plain_status_error("Login redeem failed: ", *reply));
            auto answer = decode_reply<records::LoginRedeemResponse>(std::move(*reply), "Failed to parse login redeem response");
            if (!answer) return std::unexpected(std::move(answer.error()));
            if (!std::holds_alternative<records::LoginRedeemResponse::Pending>(answer->value)) return answer;
        }
        // Still pending, or the attempt timed out: the limit is checked only
        // here, so the last attempt may start just after it and still count.
        if (Clock::now() - started >= pacing.limit) return records::LoginRedeemResponse{records::LoginRedeemResponse::Expired{}};
        // With the default pacing, a pending answer at 299 s leads to one more attempt at about
        // 301 s; if that is pending too, the result is Expired.
        std::this_thread::sleep_for(pacing.pause);
    }
}

}  // namespace lmr::api

/*
 * Runs start_login and redeem_login over HTTP against a FakeService that replies with canned
 * answers and records what it was sent. A test registers its replies first, then makes the call,
 * then checks both the result and the recorded requests. Failures come back as a CliError: kind
 * Api when the service answers with an error status, kind Http when the request fails or the reply
 * can't be parsed. Running out of time while redeeming is not a failure but an answer, Expired.
 */
#include "api/login.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_service.hpp"

namespace lmr::api {
namespace {

using e2e::FakeService;
using e2e::RecordedRequest;
using e2e::Reply;
using namespace std::chrono_literals;

const MapEnv kNoEnv;

TEST(StartLogin, OpensASessionWithoutAToken) {
    FakeService svc;
    // The reply has a field the session doesn't use, `extra`, which must not make parsing fail.
    svc.on_operation("workersCliLoginInit",
                     Reply::json(R"({"sessionId":"s1","verificationCode":"ABCD","browserUrl":"https://app/login/s1","extra":[1]})"));
    auto http = HttpClient::build(kNoEnv, 15s);
    auto session = start_login(http, svc.base_url());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->session_id, "s1");
    EXPECT_EQ(session->verification_code, "ABCD");
    EXPECT_EQ(session->browser_url, "https://app/login/s1");
    auto sent = svc.requests().at(0);
    // With nothing to send, the body is still an empty JSON object rather than no body.
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_FALSE(sent.header("authorization"));
    // A literal, so it has to change together with the version the client reports.
    EXPECT_EQ(sent.header("lumora-cli-version"), "0.23.25");
}

TEST(StartLogin, FailuresNameTheStep) {
    FakeService svc;
    auto http = HttpClient::build(kNoEnv, 15s);
    // The status is a success but `browserUrl` is missing, so the failure comes from parsing.
    svc.on_operation("workersCliLoginInit", Reply::json(R"({"sessionId":"s1","verificationCode":"ABCD"})"));
    auto incomplete = start_login(http, svc.base_url());
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(incomplete.error().message(), "Failed to parse login init response");

    // Registering the operation again replaces its earlier reply. The message joins the step, the
    // status with its reason phrase, and the body.
    svc.on_operation("workersCliLoginInit", Reply::text("oops", 401));
    auto refused = start_login(http, svc.base_url());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CliError::Kind::Api);
    EXPECT_EQ(refused.error().message(), "Login init failed: 401 Unauthorized oops");
    // The 401 appears only in the message; code that looks at status() finds none.
    EXPECT_FALSE(refused.error().status());

    auto unreachable = start_login(http, "http://127.0.0.1:1");
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(unreachable.error().message(), "Failed to start login");

    // The base URL is used as given.
    svc.on("POST", "//api/v3/workersCliLoginInit", Reply::json(R"({"sessionId":"s","verificationCode":"c","browserUrl":"u"})"));
    // The extra slash makes the path start with `//`, which has a reply of its own. If the client
    // tidied the URL, the call would get the 401 registered above and fail.
    EXPECT_TRUE(start_login(http, svc.base_url() + "/"));
}

TEST(RedeemLogin, PollsUntilTheSessionIsConfirmed) {
    FakeService svc;
    // The replies are given out in order, one per request, so the third poll is the one that
    // confirms.
    svc.on_sequence("POST", "/api/v3/workersCliLoginRedeem",
                    {Reply::json(R"({"status":"pending"})"), Reply::json(R"({"status":"pending"})"),
                     Reply::json(R"({"status":"confirmed","token":"t","spaceId":"w1","spaceName":"Team"})")});
    auto http = HttpClient::build(kNoEnv, 15s);
    // The limit is far off: only the polls until the answer are looked at.
    auto answer = redeem_login(http, svc.base_url(), "s1", {60s, 10ms});
    ASSERT_TRUE(answer);
    auto* confirmed = std::get_if<records::LoginRedeemResponse::Confirmed>(&answer->value);
    ASSERT_NE(confirmed, nullptr);
    EXPECT_EQ(confirmed->token, "t");
    EXPECT_EQ(confirmed->space_id, "w1");
    EXPECT_EQ(confirmed->space_name, "Team");
    auto sent = svc.requests();
    // Exactly three: polling stops at the first answer that isn't pending.
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& r : sent) {
        EXPECT_EQ(r.body, R"({"sessionId":"s1"})");
        EXPECT_FALSE(r.header("authorization"));
    }
}

TEST(RedeemLogin, ASessionStillPendingOrUnansweredAtTheLimitHasExpired) {
    FakeService svc;
    svc.on_operation("workersCliLoginRedeem", Reply::json(R"({"status":"pending"})"));
    auto http = HttpClient::build(kNoEnv, 15s);
    // Opening libcurl is not part of what is timed below.
    ASSERT_TRUE(http.send(Request("GET", svc.base_url() + "/warm-up")));
    // The pair is the time limit, then the pause between polls. 300ms with 10ms pauses has room
    // for far more than the three polls asked for below, which leaves slack for a slow machine.
    auto pending = redeem_login(http, svc.base_url(), "s", {300ms, 10ms});
    ASSERT_TRUE(pending);
    EXPECT_TRUE(std::holds_alternative<records::LoginRedeemResponse::Expired>(pending->value));
    // Counted by path because the warm-up request is recorded by the same service.
    EXPECT_GE(svc.requests_to("/api/v3/workersCliLoginRedeem").size(), 3u);

    // Attempts that time out are tried again, then give "expired" too.
    FakeService silent;
    // The handler sleeps 150ms while the client below gives up after 30ms, so this confirmation
    // always comes too late to be read.
    silent.on("POST", "/api/v3/workersCliLoginRedeem", [](const RecordedRequest&) {
        std::this_thread::sleep_for(150ms);
        return Reply::json(R"({"status":"confirmed","token":"t","spaceId":"w","spaceName":"n"})");
    });
    auto impatient = HttpClient::build(kNoEnv, 30ms);
    auto unanswered = redeem_login(impatient, silent.base_url(), "s", {300ms, 10ms});
    ASSERT_TRUE(unanswered);
    EXPECT_TRUE(std::holds_alternative<records::LoginRedeemResponse::Expired>(unanswered->value));
    EXPECT_GE(silent.requests().size(), 2u);

    // The service saying so ends it too.
    svc.on_operation("workersCliLoginRedeem", Reply::json(R"({"status":"expired"})"));
    // The service's own `expired` gives the same alternative as the limit running out, so callers
    // have one case to handle.
    auto expired = redeem_login(http, svc.base_url(), "s", {1s, 10ms});
    ASSERT_TRUE(expired);
    EXPECT_TRUE(std::holds_alternative<records::LoginRedeemResponse::Expired>(expired->value));
}

TEST(RedeemLogin, OtherFailuresEndThePollingAtOnce) {
    FakeService svc;
    auto http = HttpClient::build(kNoEnv, 15s);
    svc.on_operation("workersCliLoginRedeem", Reply::text("oops", 500));
    auto refused = redeem_login(http, svc.base_url(), "s", {1s, 10ms});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CliError::Kind::Api);
    EXPECT_EQ(refused.error().message(), "Login redeem failed: 500 Internal Server Error oops");

    // Valid JSON with a success status, but a status word that is not known counts as a parse
    // failure, not as pending.
    svc.on_operation("workersCliLoginRedeem", Reply::json(R"({"status":"unknown"})"));
    auto odd = redeem_login(http, svc.base_url(), "s", {1s, 10ms});
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(odd.error().message(), "Failed to parse login redeem response");
    // One request for each of the two calls above; a retry of either would raise the count.
    EXPECT_EQ(svc.requests().size(), 2u);

    auto started = std::chrono::steady_clock::now();
    // A refused connection is not retried, unlike a timeout. A second attempt would first wait the
    // 1s pause, so finishing in under 1s shows there was only one.
    auto unreachable = redeem_login(http, "http://127.0.0.1:1", "s", {10s, 1s});
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(unreachable.error().message(), "Login redeem request failed");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

}  // namespace
}  // namespace lmr::api

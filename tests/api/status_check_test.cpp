/*
 * Checks how a refused request becomes one CliError, first from a status and body alone, then
 * through calls to the fake service. The table feeds status_error directly, so its rows need no
 * network. The CheckedRequest tests go the whole way: list() builds an authorized request, sends
 * it and hands back the reply or the error. They share the fixture's service, which records what
 * reached it, and the err sink, which takes the verbose log.
 */
#include "api/status_check.hpp"

#include <gtest/gtest.h>

#include "config/credentials.hpp"
#include "fake_service.hpp"
#include "service_fixture.hpp"

namespace lmr::api {
namespace {

using e2e::Reply;

struct StatusCase {
    const char* what;
    std::uint16_t status;
    std::string body;
    CliError::Kind kind;
    std::string message;
    std::optional<std::uint16_t> kept_status;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so a failing row
// shows its label and not a dump of the struct's bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.what; }

class StatusError : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusError, MapsTheReplyToOneError) {
    const auto& c = GetParam();
    CliError e = status_error(c.status, c.body, "Failed to get worker", "http://h");
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.status(), c.kept_status);
    // Auth errors exit with 4 and the Api errors of the other rows with 5.
    EXPECT_EQ(e.exit_code(), c.kind == CliError::Kind::Auth ? 4 : 5);
}

// Each path becomes the label of its diagnostic's line. The steps filter, 0, column give
// filter[0].column, and an empty path gives the word diagnostic. A step with both members puts the
// key first, so index 2 with key k gives k[2], and the empty step after it adds nothing.
const std::string kTabrixDetails =
    R"({"name":"TabrixError","message":"outer","clientData":{"type":"tabrix_error","code":"query_invalid","message":"Invalid filter",)"
    R"("diagnostics":[{"code":"bad_column","message":"No such column","path":[{"key":"filter"},{"index":0},{"key":"column"}]},)"
    R"({"code":"c2","message":"m2","path":[]},{"code":"c3","message":"m3","path":[{"index":2,"key":"k"},{}]}],"requestId":"r1"}})";

// The body decides how much the message says. An error reply puts its name after the status and
// its message after the colon. Other text follows the status with each run of white space made one
// space, but an HTML page adds nothing, even behind a line break. An empty body leaves no space
// after the phrase while one of white space does, so the space ending that expected message
// matters. Client data counts only when its type is tabrix_error and it reads in full; otherwise
// the outer name and message are used.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusError,
    testing::Values(
        StatusCase{"401 reads no body", 401, R"({"name":"WorkersCapabilityMissing","message":"x"})", CliError::Kind::Auth,
                   "Failed to get worker: unauthorized", std::nullopt},
        StatusCase{"an error reply", 404, R"({"name":"ObjectNotFound","message":"Worker not found"})", CliError::Kind::Api,
                   "Failed to get worker (404 Not Found ObjectNotFound): Worker not found", 404},
        StatusCase{"the permission name outside 403", 400, R"({"name":"WorkersCapabilityMissing","message":"no"})", CliError::Kind::Api,
                   "Failed to get worker (400 Bad Request WorkersCapabilityMissing): no", 400},
        StatusCase{"names match by case", 403, R"({"name":"workerscapabilitymissing","message":"no"})", CliError::Kind::Api,
                   "Failed to get worker (403 Forbidden workerscapabilitymissing): no", 403},
        StatusCase{"an HTML page", 502, "\n  <html><body>Bad gateway</body></html>", CliError::Kind::Api,
                   "Failed to get worker: 502 Bad Gateway", 502},
        StatusCase{"an empty body", 500, "", CliError::Kind::Api, "Failed to get worker: 500 Internal Server Error", 500},
        StatusCase{"words of a text body", 500, "upstream\n   timed out ", CliError::Kind::Api,
                   "Failed to get worker: 500 Internal Server Error upstream timed out", 500},
        StatusCase{"JSON that is not an error reply", 400, R"({"name": "X"})", CliError::Kind::Api,
                   R"(Failed to get worker: 400 Bad Request {"name": "X"})", 400},
        StatusCase{"a key given twice is no error reply", 400, R"({"name":"A","name":"B","message":"m"})", CliError::Kind::Api,
                   R"(Failed to get worker: 400 Bad Request {"name":"A","name":"B","message":"m"})", 400},
        StatusCase{"white space only", 400, " \n ", CliError::Kind::Api, "Failed to get worker: 400 Bad Request ", 400},
        StatusCase{"a status without a phrase", 599, "", CliError::Kind::Api, "Failed to get worker: 599 <unknown status code>", 599},
        StatusCase{"a 3xx that was not followed", 304, "", CliError::Kind::Api, "Failed to get worker: 304 Not Modified", 304},
        StatusCase{"Tabrix details, shortest", 400,
                   R"({"name":"TabrixError","message":"outer","clientData":{"type":"tabrix_error","code":"c","message":"Bad","diagnostics":[],"requestId":null}})",
                   CliError::Kind::Api, "Failed to get worker: Bad\n  code: c", 400},
        StatusCase{"Tabrix details in full", 422, kTabrixDetails, CliError::Kind::Api,
                   "Failed to get worker: Invalid filter\n  code: query_invalid\n  filter[0].column: bad_column: No such column\n"
                   "  diagnostic: c2: m2\n  k[2]: c3: m3\n  request ID: r1",
                   422},
        StatusCase{"client data of another type", 400,
                   R"({"name":"E","message":"m","clientData":{"type":"other","code":"c","message":"x","diagnostics":[]}})",
                   CliError::Kind::Api, "Failed to get worker (400 Bad Request E): m", 400},
        StatusCase{"client data that does not read", 400, R"({"name":"E","message":"m","clientData":{"type":"tabrix_error"}})",
                   CliError::Kind::Api, "Failed to get worker (400 Bad Request E): m", 400},
        StatusCase{"null client data", 409, R"({"name":"E","message":"m","clientData":null,"extra":1})", CliError::Kind::Api,
                   "Failed to get worker (409 Conflict E): m", 409}));

// Two names in the body have messages of their own. The permission name counts with 403, but not
// with 400 or 401 as the table shows, and its error keeps the context and the status. The plan
// name counts with 402, 403 and 500 alike, and its error keeps neither.
TEST(StatusError, TheServicesOwnRefusalsCarryHints) {
    CliError permission = status_error(403, R"({"name":"WorkersCapabilityMissing","message":"x"})", "Failed to list workers", "http://h");
    EXPECT_EQ(permission.kind(), CliError::Kind::Api);
    EXPECT_EQ(permission.message(), "Failed to list workers: This token does not have permission to manage Workers.");
    EXPECT_EQ(permission.hint(),
              "Ask a workspace owner to give you permission to create Workers, then run `lmr login` or create a new personal access "
              "token with Workers access.");
    EXPECT_EQ(permission.status(), 403);

    for (std::uint16_t status : {402, 403, 500}) {
        CliError plan = status_error(status, R"({"name":"WorkersPlanNotHighEnoughError","message":"x"})", "Failed", "https://app.example//");
        EXPECT_EQ(plan.kind(), CliError::Kind::Api);
        EXPECT_EQ(plan.message(), "Using Workers requires a workspace plan that includes them.");
        EXPECT_EQ(plan.hint(), "Upgrade the workspace's plan in the Lumora web app: https://app.example/settings/plans");
        EXPECT_FALSE(plan.status());
    }

    CliError unauthorized = status_error(401, "", "Failed to list workers", "http://h");
    EXPECT_EQ(unauthorized.hint(), "run `lmr login` to authenticate");
}

// Through the fake service.
class CheckedRequest : public ServiceTest {
protected:
    // The client is an argument so that a test can vary the base, the token or the logging while
    // path, body and context stay fixed. The request is moved into the send, so each call builds a
    // new one.
    Result<Response> list(const ApiClient& api) {
        auto request = build_authorized_request(api, "/api/v3/workersListWorkers");
        request.json(std::string("{}"));
        return send_checked_request(std::move(request), api, "Failed to list workers");
    }
};

TEST_F(CheckedRequest, EveryRequestCarriesTheTokenAndTheProgramsHeaders) {
    svc.on_operation("workersListWorkers", Reply::json("{}"));
    ApiClient api(console, config::ServiceCredentials{"tok-123", svc.base_url(), "ws_1"}, false, false);
    auto reply = list(api);
    ASSERT_TRUE(reply);
    auto sent = svc.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/api/v3/workersListWorkers");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-123");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("user-agent"), "lmr/0.23.25");
    EXPECT_EQ(sent.header("lumora-cli-version"), "0.23.25");
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(err.text(), "");
}

TEST_F(CheckedRequest, SuccessHandsBackTheReplyUnread) {
    // The replies are handed out in this order, one for each list() call. 204 and 299 show that
    // success is not only 200: a 2xx status with no standard phrase passes too.
    svc.on_sequence("POST", "/api/v3/workersListWorkers",
                    {Reply::json(R"({"workers":[]})"), Reply::text("", 204), Reply::text("odd", 299)});
    auto api = client();
    auto first = list(api);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes().value(), R"({"workers":[]})");
    auto empty = list(api);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status(), 204);
    EXPECT_EQ(list(api)->status(), 299);
}

TEST_F(CheckedRequest, FailureStatusesBecomeErrorsWithTheContext) {
    svc.on_sequence("POST", "/api/v3/workersListWorkers",
                    {Reply::json(R"({"name":"ObjectNotFound","message":"Worker not found"})", 404), Reply::json("{}", 401)});
    auto api = client();
    auto missing = list(api);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to list workers (404 Not Found ObjectNotFound): Worker not found");
    auto unauthorized = list(api);
    ASSERT_FALSE(unauthorized);
    EXPECT_EQ(unauthorized.error().kind(), CliError::Kind::Auth);
}

TEST_F(CheckedRequest, ABaseUrlIsUsedAsGiven) {
    // The base ends in a slash and the path begins with one, so they join to //api. The route is
    // registered with both slashes, and a client that tidied the join would no longer match it.
    svc.on("POST", "//api/v3/workersListWorkers", Reply::json("{}"));
    auto api = client(false, false, svc.base_url() + "/");
    ASSERT_TRUE(list(api));
    EXPECT_EQ(svc.requests().at(0).path, "//api/v3/workersListWorkers");
}

TEST_F(CheckedRequest, RequestsThatCannotBeMadeOrSentAreHttpErrors) {
    // Verbose is on so that the empty err means something; with logging off it would prove
    // nothing.
    auto not_a_url = client(true, false, "not a url");
    auto bad = list(not_a_url);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(bad.error().message(), "Failed to list workers");
    EXPECT_EQ(bad.error().exit_code(), 5);
    EXPECT_EQ(err.text(), "") << "nothing is logged for a request that cannot be made";

    // A header value cannot hold a line break, so this request fails before anything is sent. The
    // empty list of requests covers the bad URL above as well.
    auto bad_token = ApiClient::from_parts(console, svc.base_url(), "tok\r\nx-injected: 1", false, false);
    ASSERT_FALSE(list(bad_token));
    EXPECT_TRUE(svc.requests().empty());

    // The test counts on nothing listening on port 1 of the loopback address. The message keeps
    // only the context; the URL is found in the cause.
    auto unreachable = client(false, false, "http://127.0.0.1:1");
    auto refused = list(unreachable);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(refused.error().message(), "Failed to list workers");
    EXPECT_EQ(refused.error().cause().text(), "error sending request for url (http://127.0.0.1:1/api/v3/workersListWorkers)");
}

TEST_F(CheckedRequest, VerboseLogsShowTheRequestAndTheReplyHead) {
    Reply reply = Reply::json("{}");
    reply.headers.emplace("X-Request-Id", "r-9");
    svc.on_operation("workersListWorkers", reply);
    auto api = client(true);
    ASSERT_TRUE(list(api));
    std::string url = svc.base_url() + "/api/v3/workersListWorkers";
    const std::string& log = err.text();
    // The prefix fixes the order: request line, the request's own headers, then the reply's
    // status. The reply's header is searched for instead, so its place among the others does not
    // matter, and its name is expected in lower case although it was set in mixed case.
    EXPECT_TRUE(log.starts_with("> POST " + url + "\n> authorization: <redacted>\n> content-type: application/json\n< 200 OK\n")) << log;
    EXPECT_NE(log.find("\n< x-request-id: r-9\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("tok-123"), std::string::npos);
    EXPECT_EQ(log.find("user-agent"), std::string::npos) << "the client's default headers are not the request's own";

    err.clear();
    // The second flag lifts the redaction, so the same header now shows the token.
    auto unsafe = client(true, true);
    ASSERT_TRUE(list(unsafe));
    EXPECT_NE(err.text().find("> authorization: Bearer tok-123\n"), std::string::npos) << err.text();
}

}  // namespace
}  // namespace lmr::api

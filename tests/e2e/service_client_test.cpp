// The internal API client as a user meets it through the real binary: what
// each kind of reply turns into, the headers the service sees, the verbose
// log, and the network around the request (a real proxy, real TLS, a
// redirect to another host). `lmr tools list` is the probe throughout.
#include <gtest/gtest.h>

#include <set>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"
#include "test_certificate.hpp"
#include "tinyproxy.hpp"

namespace lmr::e2e {
namespace {

// The path behind `lmr tools list`. `on_operation` takes just the last part of it, while
// `requests_to` and the URLs need it whole.
constexpr const char* kOperation = "/api/v3/workersListFunctions";
// 87 bytes long, a number the verbose log test expects as the content length; change both
// together.
constexpr const char* kTools =
    R"({"functions":[{"functionName":"search","description":"Search pages","mutating":false}]})";
// What `kTools` prints as: name, access and description between tabs, with `"mutating":false`
// shown as `read`.
constexpr const char* kToolsPlain = "search\tread\tSearch pages\n";

// An empty 307, the redirect that keeps the method and the body. `location` may be a full URL or
// only a path on the same host.
Reply redirect_to(const std::string& location) {
    Reply r = Reply::text("", 307);
    r.headers.emplace("Location", location);
    return r;
}

class ServiceClient : public ::testing::Test {
protected:
    // The token comes from the environment, so no test has to sign in first. A derived fixture or
    // a test may call `use` again, and the last call holds.
    ServiceClient() {
        sandbox.env()["LUMORA_CLI_EXPERIMENTS"] = "agent-tools";
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-1";
        use(svc);
    }

    // Points the program's internal API at `service` (with `suffix` appended).
    void use(const FakeService& service, const std::string& suffix = "") {
        // Changes the sandbox's own environment, so it holds for later runs too. A variable in a
        // run's `RunOptions` replaces it for that run only.
        sandbox.env()["LUMORA_BASE_URL"] = service.base_url() + suffix;
    }

    // Puts `before` ahead of the command, where the global options go. It is taken by value, so
    // the caller's list is not changed.
    RunResult tools_list(std::vector<std::string> before = {}, const RunOptions& options = {}) {
        before.insert(before.end(), {"tools", "list"});
        return sandbox.run(before, options);
    }

    FakeService svc;
    Sandbox sandbox;
};

// One reply and the whole outcome it must lead to. In these rows the exit code is 0 for a success,
// 4 for a missing sign-in and 5 for other failures.
struct StatusCase {
    const char* what;
    Reply reply;
    int exit_code;
    std::string out;
    std::string err;
};

TEST_F(ServiceClient, EachKindOfReplyReachesTheUserAsOneOutcome) {
    // Follows the permission error only at 403; the same name at 400 is reported like an ordinary
    // service error.
    const std::string permission_hint =
        "  hint: Ask a workspace owner to give you permission to create Workers, then run `lmr login` or create a new "
        "personal access token with Workers access.\n";
    // Replaces the usual `Failed to list tools` line altogether. Its link is built on the base URL
    // the program was given.
    const std::string plan_error =
        "error: Using Workers requires a workspace plan that includes them.\n"
        "  hint: Upgrade the workspace's plan in the Lumora web app: " +
        svc.base_url() + "/settings/plans\n";
    // The order of the checks shows in the rows. 401 wins over any name in the body; the
    // permission name needs 403 as well; the plan name counts at 402 and 500 alike. Otherwise a
    // body with name and message gives `(status name): message`, and Tabrix details take the place
    // of the outer message, with the path `filter`, `0` shown as `filter[0]`. Other bodies are
    // shown as text with runs of white space made one space, except HTML, which leaves just the
    // status.
    const StatusCase cases[] = {
        {"200", Reply::json(kTools), 0, kToolsPlain, ""},
        {"299 is a success too", Reply::json(kTools, 299), 0, kToolsPlain, ""},
        {"401 whatever the body says", Reply::json(R"({"name":"WorkersCapabilityMissing","message":"x"})", 401), 4, "",
         "error: Failed to list tools: unauthorized\n  hint: run `lmr login` to authenticate\n"},
        {"403 without the Workers permission", Reply::json(R"({"name":"WorkersCapabilityMissing","message":"x"})", 403),
         5, "",
         "error: Failed to list tools: This token does not have permission to manage Workers.\n" + permission_hint},
        {"the permission name at another status",
         Reply::json(R"({"name":"WorkersCapabilityMissing","message":"no"})", 400), 5, "",
         "error: Failed to list tools (400 Bad Request WorkersCapabilityMissing): no\n"},
        {"the plan error at 402", Reply::json(R"({"name":"WorkersPlanNotHighEnoughError","message":"x"})", 402), 5, "",
         plan_error},
        {"the plan error at 500", Reply::json(R"({"name":"WorkersPlanNotHighEnoughError","message":"x"})", 500), 5, "",
         plan_error},
        {"a service error reply", Reply::json(R"({"name":"ObjectNotFound","message":"Worker not found"})", 404), 5, "",
         "error: Failed to list tools (404 Not Found ObjectNotFound): Worker not found\n"},
        {"Tabrix details in the error reply",
         Reply::json(
             R"({"name":"TabrixError","message":"outer","clientData":{"type":"tabrix_error","code":"query_invalid",)"
             R"("message":"Invalid filter","diagnostics":[{"code":"bad_column","message":"No such column",)"
             R"("path":[{"key":"filter"},{"index":0}]}],"requestId":"r1"}})",
             422),
         5, "",
         "error: Failed to list tools: Invalid filter\n  code: query_invalid\n  filter[0]: bad_column: No such column\n"
         "  request ID: r1\n"},
        {"the words of a text body", Reply::text("upstream\n   timed out ", 500), 5, "",
         "error: Failed to list tools: 500 Internal Server Error upstream timed out\n"},
        {"JSON that is not an error reply", Reply::json(R"({"name": "X"})", 400), 5, "",
         "error: Failed to list tools: 400 Bad Request {\"name\": \"X\"}\n"},
        {"an HTML page", Reply{502, "\n<html><body><h1>502 Bad Gateway</h1></body></html>\n", "text/html", {}}, 5, "",
         "error: Failed to list tools: 502 Bad Gateway\n"},
        {"an empty body", Reply::text("", 500), 5, "", "error: Failed to list tools: 500 Internal Server Error\n"},
        {"a status without a phrase", Reply::text("", 599), 5, "",
         "error: Failed to list tools: 599 <unknown status code>\n"},
        {"a success that is not the record", Reply::json(R"({"functions":[{"functionName":"x"}]})"), 5, "",
         "error: Failed to parse tools response\n"},
        {"a success that is not JSON", Reply::text("<html></html>"), 5, "", "error: Failed to parse tools response\n"},
        {"a record with more after it", Reply::json(R"({"functions":[]} {})"), 5, "",
         "error: Failed to parse tools response\n"},
    };
    for (const auto& c : cases) {
        // Takes the place of the reply set by the row before.
        svc.on_operation("workersListFunctions", c.reply);
        auto r = tools_list();
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
    // The total also covers the 500 and 502 rows, where a retry would add requests.
    EXPECT_EQ(svc.requests_to(kOperation).size(), std::size(cases)) << "one request per run, never retried";
}

TEST_F(ServiceClient, TheServicesWordsCannotDriveTheTerminal) {
    // Colour forced on: the report keeps its own styles, while the escape
    // and bell characters of the service's text are gone.
    svc.on_operation("workersListFunctions",
                     Reply::json(R"({"name":"Oops\u001b[2J","message":"see \u001b]8;;http://x\u0007here\u001b[31m now"})", 400));
    RunOptions options;
    // The runs are not on a terminal, so without this there would be no styles to tell from the
    // service's own.
    options.env["CLICOLOR_FORCE"] = "1";
    auto r = tools_list({}, options);
    EXPECT_EQ(r.exit_code, 5);
    // Only the control characters go, and the printable rest of each sequence stays: `Oops`, ESC,
    // `[2J` is shown as `Oops[2J`.
    EXPECT_EQ(r.err, "\x1b[1m\x1b[31merror:\x1b[0m Failed to list tools (400 Bad Request Oops[2J): see ]8;;http://xhere[31m now\n");

    // A text body takes another way into the message than a JSON error, so it is checked on its
    // own.
    svc.on_operation("workersListFunctions", Reply::text("plain \x1b[2J words", 500));
    r = tools_list({}, options);
    EXPECT_EQ(r.err, "\x1b[1m\x1b[31merror:\x1b[0m Failed to list tools: 500 Internal Server Error plain [2J words\n");
}

TEST_F(ServiceClient, ThePlanLinkDropsTheBaseUrlsTrailingSlashes) {
    // The base URL is used as given, so the request path gains the slashes.
    use(svc, "//");
    // The operation brings its own leading slash, so the path asked for starts with three. The
    // reply is registered under exactly that path.
    svc.on("POST", std::string("//") + kOperation,
           Reply::json(R"({"name":"WorkersPlanNotHighEnoughError","message":"x"})", 403));
    auto r = tools_list();
    EXPECT_EQ(r.exit_code, 5);
    // `svc.base_url()` has no slash at its end, so a link that kept the extra ones would not
    // match.
    EXPECT_TRUE(r.err.ends_with("web app: " + svc.base_url() + "/settings/plans\n")) << r.err;
}

TEST_F(ServiceClient, EachToolsOperationNamesItsOwnStep) {
    // One refusal for all three operations, so that only the step named in front of it can differ.
    const Reply refused = Reply::json(R"({"name":"ObjectNotFound","message":"No such tool"})", 404);
    for (const char* operation : {"workersListFunctions", "workersDescribeFunction", "workersCallFunction"})
        svc.on_operation(operation, refused);
    // The arguments are given whole, as these commands are not all `tools list`.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // `ls` is the same command as `list`. `--help` on a named tool asks the service for that
    // tool's details, while `--data` makes the call.
    const Case cases[] = {
        {{"tools", "ls"}, "error: Failed to list tools (404 Not Found ObjectNotFound): No such tool\n"},
        {{"tools", "call", "f", "--help"},
         "error: Failed to get tool details (404 Not Found ObjectNotFound): No such tool\n"},
        {{"tools", "call", "f", "--data", "{}"},
         "error: Failed to call tool (404 Not Found ObjectNotFound): No such tool\n"},
    };
    for (const auto& c : cases) {
        auto r = sandbox.run(c.args);
        EXPECT_EQ(r.exit_code, 5) << c.args[1];
        EXPECT_EQ(r.err, c.err);
    }
    // Now both succeed with JSON of the wrong shape, which is a parse error that also names its
    // step.
    svc.on_operation("workersDescribeFunction", Reply::json(R"({"function":{}})"));
    svc.on_operation("workersCallFunction", Reply::json(R"({"answer":1})"));
    EXPECT_EQ(sandbox.run({"tools", "call", "f", "--help"}).err, "error: Failed to parse tool details response\n");
    EXPECT_EQ(sandbox.run({"tools", "call", "f", "--data", "{}"}).err, "error: Failed to parse tool response\n");
}

TEST_F(ServiceClient, EveryRequestCarriesTheProgramsHeaders) {
    svc.on_operation("workersListFunctions", Reply::json(kTools));
    // Must succeed before the first request is looked at: `at(0)` throws if there is none.
    ASSERT_EQ(tools_list().exit_code, 0);
    auto sent = svc.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, kOperation);
    EXPECT_EQ(sent.header("user-agent"), "lmr/0.23.25");
    EXPECT_EQ(sent.header("lumora-cli-version"), "0.23.25");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("accept"), "*/*");
    // `header` gives an empty optional for a header that was not sent, so this checks that it is
    // absent and not merely blank.
    EXPECT_FALSE(sent.header("accept-encoding")) << "no compressed replies asked for";
    // The operation has no arguments, yet an empty JSON object is sent to go with the content
    // type.
    EXPECT_EQ(sent.body, "{}");

    // Signing in reaches the login calls; the doctor the install host, the
    // internal API, the API document and the public API. Each request names
    // the program, and only those of a signed-in caller carry the token.
    svc.on_operation("workersCliLoginInit",
                     Reply::json(R"({"sessionId":"s1","verificationCode":"C","browserUrl":"https://app.example/l"})"));
    svc.on_operation("workersCliLoginRedeem",
                     Reply::json(R"({"status":"confirmed","token":"tok-2","spaceId":"ws-1","spaceName":"Acme"})"));
    // Signing in hands out `tok-2`, but `LUMORA_API_TOKEN` is still set and comes first: the
    // doctor's calls below carry `tok-1`.
    ASSERT_EQ(sandbox.run({"login"}).exit_code, 0);
    ASSERT_EQ(sandbox.run({"login", "poll"}).exit_code, 0);
    // Every host the doctor asks is pointed at the one service, so a single list records all the
    // requests in order.
    sandbox.env()["LUMORA_API_BASE_URL"] = svc.base_url();
    sandbox.env()["LUMORA_API_DOCS_BASE_URL"] = svc.base_url();
    sandbox.env()["LMR_TEST_INSTALL_BASE_URL"] = svc.base_url() + "/lmr";
    // The same version as the program's own, so the doctor finds nothing newer.
    svc.on("GET", "/lmr/latest.txt", Reply::text("0.23.25\n"));
    svc.on_operation("workersListWorkers", Reply::json(R"({"workers":[]})"));
    svc.on("GET", "/openapi.json",
           Reply::json(
               R"({"components":{"parameters":{"lumoraVersion":{"schema":{"enum":["2026-03-11"]}}}},"paths":{}})"));
    svc.on("GET", "/v1/users/me", Reply::json(R"({"id":"u1"})"));
    ASSERT_EQ(sandbox.run({"doctor"}).exit_code, 0);

    // The paths that must carry the token. Login, install and document requests are left out, and
    // the loop checks that those have no such header.
    const std::set<std::string> authorized = {kOperation, "/api/v3/workersListWorkers", "/v1/users/me"};
    std::vector<std::string> paths;
    // Covers all requests since the start of the test, the first `tools list` among them.
    for (const auto& r : svc.requests()) {
        paths.push_back(r.path);
        EXPECT_EQ(r.header("user-agent"), "lmr/0.23.25") << r.path;
        EXPECT_EQ(r.header("lumora-cli-version"), "0.23.25") << r.path;
        EXPECT_EQ(r.header("authorization"),
                  authorized.contains(r.path) ? std::optional<std::string>("Bearer tok-1") : std::nullopt)
            << r.path;
    }
    // Compared whole and in order, so an extra, missing or moved request fails here. A new doctor
    // check needs its path added.
    EXPECT_EQ(paths, (std::vector<std::string>{kOperation, "/api/v3/workersCliLoginInit",
                                               "/api/v3/workersCliLoginRedeem", "/lmr/latest.txt",
                                               "/api/v3/workersListWorkers", "/openapi.json", "/v1/users/me"}));
}

TEST_F(ServiceClient, VerboseLogsTheExchangeWithTheTokenRedacted) {
    Reply reply = Reply::json(kTools);
    // Given with capitals, to show that the log writes header names in lower case.
    reply.headers.emplace("X-Request-Id", "r-9");
    svc.on_operation("workersListFunctions", reply);
    const std::string url = svc.base_url() + kOperation;
    // The user agent and the version header are sent but not logged. The reply's headers are in
    // alphabetical order, and the 87 is the length of `kTools`.
    const std::string logged = "> POST " + url +
                               "\n"
                               "> authorization: <redacted>\n"
                               "> content-type: application/json\n"
                               "< 200 OK\n"
                               "< content-length: 87\n"
                               "< content-type: application/json\n"
                               "< keep-alive: timeout=5, max=1000\n"
                               "< x-request-id: r-9\n";
    // The flag is global: before or after the command, long or short.
    for (auto args :
         {std::vector<std::string>{"--verbose", "tools", "list"}, std::vector<std::string>{"tools", "list", "-v"}}) {
        auto r = sandbox.run(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, kToolsPlain) << "the log never reaches standard output";
        EXPECT_EQ(r.err, logged);
    }

    // Both flags are needed: the second only lifts the redaction from the log that the first turns
    // on.
    auto unsafe = tools_list({"--verbose", "--unsafe-verbose"});
    EXPECT_EQ(unsafe.exit_code, 0);
    // Cuts the log at the first reply line, `< 200 OK`, and so compares only the request's part.
    EXPECT_EQ(unsafe.err.substr(0, unsafe.err.find("< ")),
              "> POST " + url + "\n> authorization: Bearer tok-1\n> content-type: application/json\n");

    // On a terminal every log line is dimmed.
    auto terminal = run_in_terminal(sandbox, {"-v", "tools", "list"});
    // The style is closed before the line break, so each line carries its own start and end.
    EXPECT_NE(terminal.out.find("\x1b[2m> authorization: <redacted>\x1b[0m\n"), std::string::npos) << terminal.out;

    // Remembered because the runs above already sent requests; the usage error must leave the
    // count as it is.
    const std::size_t sent = svc.requests().size();
    auto alone = tools_list({"--unsafe-verbose"});
    EXPECT_EQ(alone.exit_code, 2);
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err,
              "error: the following required arguments were not provided:\n  --verbose\n\n"
              "Usage: lmr [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n");
    EXPECT_EQ(svc.requests().size(), sent) << "a usage error sends nothing";
}

TEST_F(ServiceClient, VerboseLogsTheReplyHeadBeforeTheFailureAndAddsItsCauses) {
    // An empty body, so the message has nothing but the status to show.
    svc.on_operation("workersListFunctions", Reply::text("", 503));
    auto refused = tools_list({"-v"});
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_NE(refused.err.find("< 503 Service Unavailable\n"), std::string::npos) << refused.err;
    // The error comes after the whole reply head, and nothing follows it.
    EXPECT_TRUE(
        refused.err.ends_with("< content-type: text/plain\n< keep-alive: timeout=5, max=1000\n"
                              "error: Failed to list tools: 503 Service Unavailable\n"))
        << "a status carries no cause\n"
        << refused.err;

    // Cut off in the middle of the list. The text is 14 characters long, which is the column the
    // last cause names below.
    svc.on_operation("workersListFunctions", Reply::json(R"({"functions":[)"));
    // Without `-v` the same failure gives its first line alone; the causes belong to the verbose
    // output.
    EXPECT_EQ(tools_list().err, "error: Failed to parse tools response\n");
    auto garbled = tools_list({"-v"});
    EXPECT_TRUE(
        garbled.err.ends_with("error: Failed to parse tools response\n"
                              "  caused by: error decoding response body\n"
                              "  caused by: EOF while parsing a list at line 1 column 14\n"))
        << garbled.err;

    // Set inside the block and used after it, when the service that held the port has been
    // destroyed.
    int closed;
    {
        // Lives only for this block: it picks a port that was free, and its end leaves nothing of
        // the test's listening there.
        FakeService gone;
        closed = gone.port();
    }
    sandbox.env()["LUMORA_BASE_URL"] = "http://127.0.0.1:" + std::to_string(closed);
    EXPECT_EQ(tools_list().err, "error: Failed to list tools\n");
    auto unreachable = tools_list({"-v"});
    EXPECT_EQ(unreachable.exit_code, 5);
    // The request was logged; no reply head came to log.
    const std::string url = "http://127.0.0.1:" + std::to_string(closed) + kOperation;
    // Only the start is compared, since the transport's message may go on after the port number.
    EXPECT_TRUE(unreachable.err.starts_with(
        "> POST " + url +
        "\n> authorization: <redacted>\n> content-type: application/json\n"
        "error: Failed to list tools\n  caused by: error sending request for url (" +
        url + ")\n  caused by: Failed to connect to 127.0.0.1 port " + std::to_string(closed)))
        << unreachable.err;

    // A request that cannot be made is refused before anything is logged.
    struct Case {
        // Both are set for each run, so a row can spoil one and keep the other valid.
        std::string base_url;
        std::string token;
        std::string err;
    };
    // The first has no scheme and the second one that is not allowed. The third has a line break
    // in the token, which in a header would start a line of its own. All three fail while the
    // request is being built, so the output has no `>` line.
    const Case cases[] = {
        {"not a url", "tok-1",
         "error: Failed to list tools\n  caused by: builder error\n"
         "  caused by: invalid URL not a url/api/v3/workersListFunctions\n  caused by: Bad scheme\n"},
        {"ftp://127.0.0.1:9", "tok-1",
         "error: Failed to list tools\n  caused by: builder error\n  caused by: URL scheme is not allowed: ftp\n"},
        {svc.base_url(), "tok-1\r\nx-injected: 1",
         "error: Failed to list tools\n  caused by: builder error\n"
         "  caused by: invalid HTTP header value for authorization\n"},
    };
    const std::size_t sent = svc.requests().size();
    for (const auto& c : cases) {
        RunOptions o;
        o.env = {{"LUMORA_BASE_URL", c.base_url}, {"LUMORA_API_TOKEN", c.token}};
        auto r = tools_list({"-v"}, o);
        EXPECT_EQ(r.exit_code, 5) << c.base_url;
        EXPECT_EQ(r.err, c.err);
    }
    // The last row names a service that is up, so an unchanged count shows that the refusal came
    // before sending.
    EXPECT_EQ(svc.requests().size(), sent);
}

class ServiceOverTls : public ServiceClient {
protected:
    // The base constructor has already pointed the program at `svc`; this points it at `tls`,
    // which is running by the time the body is entered. `svc` stays available for tests that need
    // both schemes.
    ServiceOverTls() {
        use(tls);
        tls.on_operation("workersListFunctions", Reply::json(kTools));
    }

    // Must stay above `tls`, whose initializer uses its files: members are built in the order they
    // are declared.
    TestCertificate cert;
    FakeService tls{cert.files()};
};

TEST_F(ServiceOverTls, AnUnknownCertificateIsRefusedUntilSslCertFileTrustsIt) {
    // No variable names the certificate yet, so the handshake fails. The plain error does not say
    // why; the run with `-v` does.
    auto refused = tools_list();
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "error: Failed to list tools\n");
    auto told = tools_list({"-v"});
    EXPECT_TRUE(told.err.ends_with("error: Failed to list tools\n  caused by: error sending request for url (" +
                                   tls.base_url() + kOperation +
                                   ")\n  caused by: SSL certificate problem: self-signed certificate\n"))
        << told.err;
    // The connection ends before any HTTP is sent, so the token never left the program.
    EXPECT_TRUE(tls.requests().empty());

    RunOptions trusted;
    // Being self-signed, the certificate serves as its own authority. It is set for this run only.
    trusted.env["SSL_CERT_FILE"] = cert.cert_path().string();
    auto accepted = tools_list({}, trusted);
    EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
    EXPECT_EQ(accepted.out, kToolsPlain);
    ASSERT_EQ(tls.requests().size(), 1u);
    EXPECT_EQ(tls.requests()[0].header("authorization"), "Bearer tok-1");
}

TEST_F(ServiceOverTls, RequestsGoThroughTheProxyTheEnvironmentNames) {
    TinyProxy proxy;
    // The fixture gives only `tls` a reply, and the rows below use both services.
    svc.on_operation("workersListFunctions", Reply::json(kTools));
    const std::string ca = cert.cert_path().string();
    // `service` sets the scheme, http for `svc` and https for `tls`, and with it which proxy
    // variables count.
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        const FakeService* service;
        bool proxied;
    };
    // A web server running CGI programs turns a client's `Proxy` header into `HTTP_PROXY`, so with
    // `REQUEST_METHOD` set that variable is ignored. The https rows also need the certificate
    // trusted, or they would fail for another reason.
    const Case cases[] = {
        {"HTTP_PROXY for http", {{"HTTP_PROXY", proxy.url()}}, &svc, true},
        {"http_proxy for http", {{"http_proxy", proxy.url()}}, &svc, true},
        {"NO_PROXY names the host", {{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.1"}}, &svc, false},
        {"a CGI request ignores HTTP_PROXY", {{"HTTP_PROXY", proxy.url()}, {"REQUEST_METHOD", "GET"}}, &svc, false},
        {"ALL_PROXY for either scheme", {{"ALL_PROXY", proxy.url()}}, &svc, true},
        {"the https proxy is not the http one", {{"HTTPS_PROXY", proxy.url()}}, &svc, false},
        {"HTTPS_PROXY tunnels https", {{"HTTPS_PROXY", proxy.url()}, {"SSL_CERT_FILE", ca}}, &tls, true},
        {"no_proxy names the host",
         {{"HTTPS_PROXY", proxy.url()}, {"no_proxy", "127.0.0.1"}, {"SSL_CERT_FILE", ca}},
         &tls,
         false},
    };
    for (const auto& c : cases) {
        use(*c.service);
        // The proxy and the services keep their records from row to row, so both marks are taken
        // before the run and only what it adds is looked at.
        const std::string before = proxy.log();
        const std::size_t seen = c.service->requests().size();
        RunOptions o;
        o.env = c.env;
        auto r = tools_list({}, o);
        EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, kToolsPlain) << c.what;
        // Proxied or not, the request must arrive, exactly once; whether it took the proxy is told
        // below.
        ASSERT_EQ(c.service->requests().size(), seen + 1) << c.what;
        const std::string log = proxy.log().substr(before.size());
        if (c.service == &svc) {
            // The proxy announces itself on what it forwards in the clear.
            auto via = c.service->requests().back().header("via");
            // Without the header the left side is false, which is what a direct request must give.
            EXPECT_EQ(via && via->find("tinyproxy") != std::string::npos, c.proxied) << c.what;
        } else {
            // Inside a tunnel the proxy sees only encrypted bytes and cannot add a header, so its
            // log is searched for the `CONNECT` instead.
            EXPECT_EQ(log.find("CONNECT") != std::string::npos, c.proxied) << c.what << "\n" << log;
        }
    }

    // A proxy that is not there fails the request, though the service is up.
    use(svc);
    // Port 9 on this machine is taken to have no listener.
    RunOptions dead;
    dead.env["HTTP_PROXY"] = "http://127.0.0.1:9";
    const std::size_t seen = svc.requests().size();
    auto r = tools_list({}, dead);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.err, "error: Failed to list tools\n");
    // No request arrived, so the program did not fall back to a direct connection.
    EXPECT_EQ(svc.requests().size(), seen);
}

TEST_F(ServiceClient, ARedirectToAnotherHostLeavesTheTokenBehind) {
    FakeService other;
    other.on_operation("workersListFunctions", Reply::json(kTools));
    svc.on_operation("workersListFunctions", redirect_to(other.base_url() + kOperation));
    auto r = tools_list();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kToolsPlain);
    // The first request did carry the token, so its absence below is due to the redirect.
    EXPECT_EQ(svc.requests().at(0).header("authorization"), "Bearer tok-1");
    ASSERT_EQ(other.requests().size(), 1u);
    auto landed = other.requests()[0];
    EXPECT_EQ(landed.method, "POST") << "a 307 keeps the method and the body";
    EXPECT_EQ(landed.body, "{}");
    // Only the token is dropped; the user agent, checked next, goes along.
    EXPECT_FALSE(landed.header("authorization"));
    EXPECT_EQ(landed.header("user-agent"), "lmr/0.23.25");

    // The other host, given no token, refuses: the user sees why.
    other.on_operation("workersListFunctions", Reply::json("{}", 401));
    // `svc` still redirects, so this run ends at the other host's 401 and is reported like one
    // from the first host.
    auto refused = tools_list();
    EXPECT_EQ(refused.exit_code, 4);
    EXPECT_EQ(refused.err, "error: Failed to list tools: unauthorized\n  hint: run `lmr login` to authenticate\n");

    // A redirect within the same host keeps it.
    use(svc, "/old");
    // The location is only a path here, so it is resolved against the same scheme, host and port.
    svc.on("POST", std::string("/old") + kOperation, redirect_to(kOperation));
    // Replaces the redirect set at the start of the test, which would otherwise send this request
    // on to the other host.
    svc.on_operation("workersListFunctions", Reply::json(kTools));
    EXPECT_EQ(tools_list().out, kToolsPlain);
    EXPECT_EQ(svc.requests().back().path, kOperation);
    // The last request is the one after the redirect; the one to `/old` came before it.
    EXPECT_EQ(svc.requests().back().header("authorization"), "Bearer tok-1");
}

}  // namespace
}  // namespace lmr::e2e

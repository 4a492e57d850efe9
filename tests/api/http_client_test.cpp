#include "api/http.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "fake_service.hpp"
#include "platform/limits.hpp"
#include "platform/unique_fd.hpp"
#include "support/dropping_http_server.hpp"
#include "support/raw_http_server.hpp"
#include "support/temp_dir.hpp"

namespace lmr::api {
namespace {

using e2e::FakeService;
using e2e::RecordedRequest;
using e2e::Reply;
using namespace std::chrono_literals;

HttpClient client(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    static const MapEnv env;
    return HttpClient::build(env, timeout);
}

Reply redirect(int status, std::string location) {
    Reply r = Reply::text("", status);
    r.headers.emplace("Location", std::move(location));
    return r;
}

std::size_t count_header(const RecordedRequest& r, const std::string& name) { return r.headers.count(name); }

TEST(HttpClient, SendsTheDefaultHeadersUnlessTheRequestSetsItsOwn) {
    FakeService svc;
    svc.on("POST", "/p", Reply::json(R"({"ok":true})"));
    auto http = client();

    Request plain("POST", svc.base_url() + "/p");
    plain.header("X-Extra", "1").json(std::string(R"({"a":1})"));
    auto reply = http.send(std::move(plain));
    ASSERT_TRUE(reply) << reply.error().cause.text();
    EXPECT_EQ(reply->status(), 200);
    EXPECT_EQ(reply->header("Content-Type"), "application/json");
    EXPECT_EQ(reply->bytes().value(), R"({"ok":true})");

    Request own("POST", svc.base_url() + "/p");
    own.header("user-agent", "other/1").header("accept", "text/plain").header("lumora-cli-version", "9");
    ASSERT_TRUE(http.send(std::move(own)));

    auto sent = svc.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("user-agent"), "lmr/0.23.25");
    EXPECT_EQ(sent[0].header("lumora-cli-version"), "0.23.25");
    EXPECT_EQ(sent[0].header("accept"), "*/*");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].header("x-extra"), "1");
    EXPECT_EQ(sent[0].body, R"({"a":1})");
    // No compression asked for, no "100 continue" round trip.
    EXPECT_EQ(count_header(sent[0], "accept-encoding"), 0u);
    EXPECT_EQ(count_header(sent[0], "expect"), 0u);

    EXPECT_EQ(sent[1].header("user-agent"), "other/1");
    EXPECT_EQ(sent[1].header("accept"), "text/plain");
    EXPECT_EQ(sent[1].header("lumora-cli-version"), "9");
    for (const char* name : {"user-agent", "accept", "lumora-cli-version"}) EXPECT_EQ(count_header(sent[1], name), 1u) << name;
    // A POST without a body is not labelled as a form.
    EXPECT_EQ(count_header(sent[1], "content-type"), 0u);
}

TEST(HttpClient, ReusesConnectionsWithinOneClientOnly) {
    FakeService svc;
    svc.on("GET", "/r", Reply::text("x"));
    auto first = client();
    auto second = client();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(first.send(Request("GET", svc.base_url() + "/r"))->bytes());
    ASSERT_TRUE(second.send(Request("GET", svc.base_url() + "/r"))->bytes());
    auto sent = svc.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].remote_port, sent[0].remote_port);
    EXPECT_EQ(sent[2].remote_port, sent[0].remote_port);
    EXPECT_NE(sent[3].remote_port, sent[0].remote_port);
}

// The server answers a read on a connection it keeps open, then takes the
// next request and closes without a reply. libcurl would send that request
// again, unasked, had it gone out on the kept connection.
TEST(HttpClient, ARequestThatIsNotRepeatableGoesOutOnceWhenTheReplyIsLost) {
    using testing::DroppingHttpServer;
    static const std::string kPart = "part bytes";
    struct Case {
        std::string method;
        std::function<Request(const std::string& url)> make;
        std::string body;  // what the server must find in the body
    };
    const Case cases[] = {
        {"POST", [](const std::string& url) { return Request("POST", url).json(std::string(R"({"a":1})")); }, R"({"a":1})"},
        {"POST", [](const std::string& url) { return Request("POST", url).borrowed_json(R"({"b":2})"); }, R"({"b":2})"},
        {"PUT", [](const std::string& url) { return Request("PUT", url).body("x"); }, "x"},
        {"DELETE", [](const std::string& url) { return Request("DELETE", url); }, ""},
        {"POST", [](const std::string& url) { return Request("POST", url).form({FormPart{"file", kPart, "f.bin", std::nullopt}}); }, kPart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body);
        DroppingHttpServer server({DroppingHttpServer::json_reply("{}")});
        auto http = client();
        auto read = http.send(Request("GET", server.base_url() + "/read"));
        ASSERT_TRUE(read && read->bytes());

        const std::string url = server.base_url() + "/change";
        auto lost = http.send(c.make(url));
        ASSERT_FALSE(lost);
        EXPECT_EQ(lost.error().kind, HttpFailure::Kind::Send);
        EXPECT_EQ(lost.error().cause.text(), "error sending request for url (" + url + ")");
        auto seen = server.requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].connection, 1) << "a connection of its own";
        EXPECT_TRUE(seen[1].text.starts_with(c.method + " /change HTTP/1.1\r\n")) << seen[1].text;
        EXPECT_NE(seen[1].body().find(c.body), std::string::npos) << seen[1].text;
    }
}

TEST(HttpClient, RepeatableRequestsKeepUsingTheOpenConnection) {
    using testing::DroppingHttpServer;
    DroppingHttpServer server(std::vector<std::string>(3, DroppingHttpServer::json_reply("{}")));
    auto http = client();
    ASSERT_TRUE(http.send(Request("GET", server.base_url() + "/a"))->bytes());
    ASSERT_TRUE(http.send(Request("POST", server.base_url() + "/b").json(std::string("{}")).repeatable())->bytes());
    ASSERT_TRUE(http.send(Request("GET", server.base_url() + "/c"))->bytes());
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) EXPECT_EQ(r.connection, 0) << r.text;
}

TEST(HttpClient, RefusesRequestsThatCannotBeMadeBeforeSendingAnything) {
    FakeService svc;
    struct Case {
        const char* what;
        Request request;
    };
    std::string url = svc.base_url() + "/x";
    std::vector<Case> cases;
    cases.push_back({"CR LF in a value", Request("GET", url).header("authorization", "Bearer a\r\nx-injected: 1")});
    cases.push_back({"LF in a value", Request("GET", url).header("x-a", "a\nb")});
    cases.push_back({"control byte in a value", Request("GET", url).header("x-a", std::string("a\x01", 2))});
    cases.push_back({"DEL in a value", Request("GET", url).header("x-a", "a\x7f")});
    cases.push_back({"space in a name", Request("GET", url).header("bad name", "1")});
    cases.push_back({"not a URL", Request("GET", "not a url")});
    cases.push_back({"another scheme", Request("GET", "ftp://127.0.0.1/x")});
    cases.push_back({"a file URL", Request("GET", "file:///etc/passwd")});
    cases.push_back({"unwritable body", Request("POST", url).json(std::unexpected(Cause("invalid UTF-8")))});
    // What frames the request on the wire is the client's alone: a length of
    // 0 beside a body would let the body pass for a second request.
    cases.push_back({"a content length", Request("POST", url).header("Content-Length", "0").json(std::string("{}"))});
    cases.push_back({"a transfer encoding", Request("POST", url).header("transfer-encoding", "chunked")});
    cases.push_back({"a host", Request("GET", url).header("Host", "elsewhere")});
    // A form part's type is a line of its head, which a line break would end.
    std::vector<FormPart> parts;
    parts.push_back(FormPart{"file", "x", "a.txt", "text/plain; x=\r\nX-Injected: 1"});
    cases.push_back({"CR LF in a form part's type", Request("POST", url).form(std::move(parts))});
    auto http = client();
    for (auto& c : cases) {
        EXPECT_FALSE(http.check(c.request)) << c.what;
        auto reply = http.send(std::move(c.request));
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error().kind, HttpFailure::Kind::Builder) << c.what;
    }
    EXPECT_TRUE(svc.requests().empty());
    // The refusal names the header the caller gave, its controls shown, on
    // one line of the verbose causes.
    auto named = http.check(Request("GET", url).header("x\x1b]0;T\x07\nb", "1"));
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().cause.chain(), (std::vector<std::string>{"builder error", "invalid HTTP header name x\\u{1b}]0;t\\u{7}\\u{a}b"}));
    // A tab is an allowed value byte, and so is any byte above ASCII.
    EXPECT_TRUE(http.check(Request("GET", url).header("x-a", "a\tb\xc3\xa9")));
}

TEST(HttpClient, FollowsRedirectsTheWayBrowsersDo) {
    FakeService svc;
    svc.on("POST", "/same", redirect(307, "/target"));
    svc.on("POST", "/see-other", redirect(303, "/target"));
    svc.on("POST", "/target", Reply::text("posted"));
    svc.on("GET", "/target", Reply::text("got"));
    auto http = client();

    // 307 keeps the method, the body and, on the same origin, the token.
    Request kept("POST", svc.base_url() + "/same");
    kept.header("authorization", "Bearer t").json(std::string("{}"));
    auto reply = http.send(std::move(kept));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes().value(), "posted");
    EXPECT_EQ(reply->url(), svc.base_url() + "/target");
    auto to_target = svc.requests_to("/target");
    ASSERT_EQ(to_target.size(), 1u);
    EXPECT_EQ(to_target[0].body, "{}");
    EXPECT_EQ(to_target[0].header("authorization"), "Bearer t");

    // 303 turns the POST into a GET without a body.
    Request changed("POST", svc.base_url() + "/see-other");
    changed.json(std::string(R"({"a":1})"));
    reply = http.send(std::move(changed));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes().value(), "got");
    auto last = svc.requests().back();
    EXPECT_EQ(last.method, "GET");
    EXPECT_EQ(last.body, "");
    EXPECT_EQ(count_header(last, "content-type"), 0u);
}

// A redirect that keeps the method (307, 308) sends the form again from its
// start, whatever its parts are read from, under the content type (and so
// the boundary) the verbose log showed; one that turns the request into a
// GET (301, 302, 303) drops the form and its content type.
TEST(HttpClient, ARedirectSendsTheFormAgainWholeOrDropsIt) {
    testing::TempDir dir;
    const std::string bytes = "0123456789";
    const auto path = dir.write("source.bin", bytes);
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY));
    ASSERT_TRUE(fd.valid());
    struct Source {
        const char* what;
        FormPart part;
        std::string content;
    };
    const Source sources[] = {
        {"borrowed bytes", FormPart{"file", bytes, "a.bin", "application/zip"}, bytes},
        {"a file range", FormPart{"file", {}, "a.bin", "application/zip", FileRange{fd.get(), 2, 5}}, "23456"},
    };
    for (int status : {307, 308, 301, 302, 303}) {
        for (const auto& source : sources) {
            SCOPED_TRACE(std::to_string(status) + ", " + source.what);
            FakeService svc;
            svc.on("POST", "/from", redirect(status, "/to"));
            svc.on("POST", "/to", Reply::text("posted"));
            svc.on("GET", "/to", Reply::text("got"));
            Request request("POST", svc.base_url() + "/from");
            request.form({source.part, FormPart{"field", "value", std::nullopt, std::nullopt}});
            auto reply = client().send(std::move(request));
            ASSERT_TRUE(reply) << reply.error().cause.text();
            const bool kept = status >= 307;
            EXPECT_EQ(reply->bytes().value_or("?"), kept ? "posted" : "got");
            const auto sent = svc.requests();
            ASSERT_EQ(sent.size(), 2u);
            if (!kept) {
                EXPECT_EQ(sent[1].method, "GET");
                EXPECT_TRUE(sent[1].parts.empty());
                EXPECT_EQ(sent[1].body, "");
                EXPECT_EQ(count_header(sent[1], "content-type"), 0u);
                continue;
            }
            EXPECT_EQ(sent[1].method, "POST");
            EXPECT_EQ(sent[1].header("content-type"), sent[0].header("content-type"));
            for (const auto& hop : sent) {
                ASSERT_EQ(hop.parts.size(), 2u);
                EXPECT_EQ(hop.parts[0].name, "file");
                EXPECT_EQ(hop.parts[0].filename, "a.bin");
                EXPECT_EQ(hop.parts[0].content_type, "application/zip");
                EXPECT_EQ(hop.parts[0].content, source.content);
                EXPECT_EQ(hop.parts[1].name, "field");
                EXPECT_EQ(hop.parts[1].filename, "");
                EXPECT_EQ(hop.parts[1].content_type, "");
                EXPECT_EQ(hop.parts[1].content, "value");
            }
        }
    }
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0) << "the descriptor's own offset stays";
}

TEST(HttpClient, StopsFollowingAfterTenRedirectsOrAtAnotherScheme) {
    FakeService svc;
    for (int i = 1; i <= 11; ++i) svc.on("GET", "/hop/" + std::to_string(i), redirect(302, "/hop/" + std::to_string(i - 1)));
    svc.on("GET", "/hop/0", Reply::text("end"));
    svc.on("GET", "/elsewhere", redirect(302, "ftp://127.0.0.1/file"));
    svc.on("GET", "/no-location", Reply::text("moved", 301));
    auto http = client();

    auto ten = http.send(Request("GET", svc.base_url() + "/hop/10"));
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->bytes().value(), "end");

    auto eleven = http.send(Request("GET", svc.base_url() + "/hop/11"));
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error().kind, HttpFailure::Kind::Send);
    EXPECT_EQ(eleven.error().cause.chain().back(), "too many redirects");

    auto ftp = http.send(Request("GET", svc.base_url() + "/elsewhere"));
    ASSERT_FALSE(ftp);
    EXPECT_EQ(ftp.error().cause.chain().back(), "URL scheme is not allowed: ftp");

    // A redirect status without a target is a reply like any other.
    auto bare = http.send(Request("GET", svc.base_url() + "/no-location"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status(), 301);
}

TEST(HttpClient, NeverCarriesTheTokenToAnotherOrigin) {
    FakeService a;
    FakeService b;
    b.on("POST", "/landing", Reply::text("b"));
    a.on("POST", "/away", redirect(307, b.base_url() + "/landing"));
    auto http = client();
    Request request("POST", a.base_url() + "/away");
    request.header("authorization", "Bearer secret").header("cookie", "s=1").header("x-trace", "7").json(std::string("{}"));
    auto reply = http.send(std::move(request));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes().value(), "b");
    auto landed = b.requests();
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(count_header(landed[0], "authorization"), 0u);
    EXPECT_EQ(count_header(landed[0], "cookie"), 0u);
    EXPECT_EQ(landed[0].header("x-trace"), "7");
    EXPECT_EQ(landed[0].body, "{}");
}

TEST(HttpClient, HeadRequestsDoNotWaitForABody) {
    FakeService svc;
    // The reply to HEAD announces the length of a body it does not send.
    svc.on("HEAD", "/h", Reply::text(std::string(1000, 'x')));
    auto http = client(5s);
    auto started = std::chrono::steady_clock::now();
    auto reply = http.send(Request("HEAD", svc.base_url() + "/h"));
    ASSERT_TRUE(reply) << reply.error().cause.chain().back();
    EXPECT_EQ(reply->status(), 200);
    EXPECT_EQ(reply->bytes().value(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST(HttpClient, ATimeLimitEndsARequestThatTakesLonger) {
    FakeService svc;
    svc.on("GET", "/slow", [](const RecordedRequest&) {
        std::this_thread::sleep_for(600ms);
        return Reply::text("late");
    });
    auto limited = client(150ms);
    auto reply = limited.send(Request("GET", svc.base_url() + "/slow"));
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().timed_out());

    auto unlimited = client();
    reply = unlimited.send(Request("GET", svc.base_url() + "/slow"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes().value(), "late");
}

TEST(HttpClient, ARequestCutOffByItsDeadlineFailsNoEarlierThanIt) {
    FakeService svc;
    svc.on("GET", "/hangs", [](const RecordedRequest&) {
        std::this_thread::sleep_for(300ms);
        return Reply::text("late");
    });
    auto http = client();
    // Deadlines between two whole milliseconds, which the transfer's own
    // time limit cannot name exactly.
    for (auto ahead : {40100us, 60500us, 80900us}) {
        auto deadline = std::chrono::steady_clock::now() + ahead;
        Request request("GET", svc.base_url() + "/hangs");
        request.until(deadline);
        auto reply = http.send(std::move(request));
        ASSERT_FALSE(reply) << ahead.count();
        EXPECT_TRUE(reply.error().timed_out()) << ahead.count();
        EXPECT_GE(std::chrono::steady_clock::now(), deadline) << ahead.count();
    }
}

TEST(HttpClient, TwoStartedRequestsAreInFlightTogether) {
    FakeService svc;
    std::mutex m;
    std::condition_variable cv;
    bool second_arrived = false;
    svc.on("GET", "/first", [&](const RecordedRequest&) {
        std::unique_lock lock(m);
        bool together = cv.wait_for(lock, 5s, [&] { return second_arrived; });
        return Reply::text(together ? "together" : "alone");
    });
    svc.on("GET", "/second", [&](const RecordedRequest&) {
        {
            std::lock_guard lock(m);
            second_arrived = true;
        }
        cv.notify_all();
        return Reply::text("second");
    });
    auto http = client();
    auto first = http.start(Request("GET", svc.base_url() + "/first"));
    auto second = http.start(Request("GET", svc.base_url() + "/second"));
    auto first_reply = first.wait();
    ASSERT_TRUE(first_reply);
    EXPECT_EQ(first_reply->bytes().value(), "together");
    auto second_reply = second.wait();
    ASSERT_TRUE(second_reply);
    EXPECT_EQ(second_reply->bytes().value(), "second");
}

TEST(HttpClient, ReadsBodiesWholeInPiecesOrUpToALimit) {
    // Declared before the service, whose thread may still wait on them.
    std::mutex gate;
    std::condition_variable opened;
    bool first_taken = false;
    FakeService svc;
    std::string big(3 << 20, 'a');
    svc.on("GET", "/big", Reply::text(big));
    // The body leaves in three parts, and the last two only once the first
    // piece has been handed out: however slow this machine, the first piece
    // cannot already hold the whole body.
    std::string part(1 << 20, 'a');
    svc.on("GET", "/parts", Reply::streamed({part, part, part}, [&](std::size_t i) {
               if (i != 1) return;
               std::unique_lock lock(gate);
               opened.wait_for(lock, std::chrono::seconds(20), [&] { return first_taken; });
           }));
    auto http = client();

    auto whole = http.send(Request("GET", svc.base_url() + "/parts"));
    ASSERT_TRUE(whole);
    std::string joined;
    std::size_t pieces = 0;
    auto streamed = whole->stream(
        [&](std::string_view piece) -> Step<void> {
            joined += piece;
            if (++pieces == 1) {
                std::lock_guard lock(gate);
                first_taken = true;
                opened.notify_all();
            }
            return {};
        },
        big.size());
    ASSERT_TRUE(streamed);
    EXPECT_EQ(joined, big);
    EXPECT_GT(pieces, 1u);

    auto capped = http.send(Request("GET", svc.base_url() + "/big"));
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->bytes_up_to(kErrorBodyLimit).value().size(), kErrorBodyLimit);
    EXPECT_FALSE(capped->bytes()) << "the transfer was dropped at the limit";
}

TEST(HttpClient, ReadsTextInTheCharsetTheReplyNames) {
    FakeService svc;
    Reply latin = Reply::text("caf\xe9 \x80");
    latin.content_type = "text/plain; charset=ISO-8859-1";
    svc.on("GET", "/latin", latin);
    svc.on("GET", "/broken", Reply::text("ok \xff end"));
    auto http = client();
    EXPECT_EQ(http.send(Request("GET", svc.base_url() + "/latin"))->text(kErrorBodyLimit), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(http.send(Request("GET", svc.base_url() + "/broken"))->text(kErrorBodyLimit), "ok \xef\xbf\xbd end");
}

TEST(HttpClient, AFailedConnectionNamesTheUrl) {
    int port;
    {
        FakeService gone;
        port = gone.port();
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    auto reply = client().send(Request("GET", url));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpFailure::Kind::Send);
    EXPECT_EQ(reply.error().cause.text(), "error sending request for url (" + url + ")");
    EXPECT_GE(reply.error().cause.chain().size(), 2u);
}

TEST(HttpClient, ABodyHeldWholeStopsAtItsLimitAndAnEndlessOneNeverExhaustsMemory) {
    FakeService svc;
    svc.on("GET", "/endless", Reply::endless_body(R"({"a":1})"));
    svc.on("GET", "/small", Reply::json(R"({"a":1})"));
    auto http = client();
    const std::string url = "http://u:secret@127.0.0.1:" + std::to_string(svc.port()) + "/endless";

    auto endless = http.send(Request("GET", url));
    ASSERT_TRUE(endless);
    auto held = endless->bytes(platform::kMiB);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().cause.text(), "error reading a body from connection (http://<redacted>@127.0.0.1:" +
                                             std::to_string(svc.port()) + "/endless)");
    EXPECT_EQ(held.error().cause.chain().back(), "larger than the 1 MiB limit");
    EXPECT_EQ(held.error().kind, HttpFailure::Kind::TooLarge);

    // Streamed, a body is handed out piece by piece and may be refused the same way.
    std::uint64_t seen = 0;
    auto streamed = http.send(Request("GET", svc.base_url() + "/endless"))->stream(
        [&](std::string_view piece) -> Step<void> {
            seen += piece.size();
            return {};
        },
        2 * platform::kMiB);
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().kind, HttpFailure::Kind::TooLarge);
    EXPECT_LE(seen, 2 * platform::kMiB);

    auto small = http.send(Request("GET", svc.base_url() + "/small"));
    EXPECT_EQ(small->bytes().value(), R"({"a":1})") << "the default limit is far above a normal reply";
}

// The servers send the head alone and close: a body read after the head
// would end in a cut transfer, not in the refusal.
TEST(HttpClient, ALengthAnnouncedPastTheLimitIsRefusedAtTheHeadUnlessTheReplyCarriesNoBody) {
    struct Case {
        const char* method;
        const char* status_line;
        bool refused;
    };
    for (const Case& c : {Case{"GET", "200 OK", true}, Case{"HEAD", "200 OK", false}, Case{"GET", "304 Not Modified", false},
                          Case{"GET", "204 No Content", false}}) {
        lmr::testing::RawHttpServer server(std::string("HTTP/1.1 ") + c.status_line +
                                           "\r\nContent-Type: application/json\r\nContent-Length: 2097152\r\n\r\n");
        auto reply = client().send(Request(c.method, server.base_url() + "/big"));
        ASSERT_TRUE(reply) << c.method << " " << c.status_line;
        auto held = reply->bytes(platform::kMiB);
        if (c.refused) {
            ASSERT_FALSE(held) << c.status_line;
            EXPECT_EQ(held.error().kind, HttpFailure::Kind::TooLarge);
            EXPECT_EQ(held.error().cause.chain().back(), "larger than the 1 MiB limit");
        } else {
            EXPECT_EQ(held.value_or("<failed>"), "") << c.method << " " << c.status_line;
        }
    }
}

// A body announced larger than anything held whole waits for its reader:
// a request polled in the background is ready at its head, a reader that
// streams it gets all of it, and one that holds it refuses it unread.
TEST(HttpClient, ABodyLargerThanAnyHeldWaitsForItsReader) {
    const std::uint64_t length = platform::kHeldBodyLimit + 6 * platform::kMiB;
    auto serve = [length](std::atomic<std::uint64_t>& sent) {
        return lmr::testing::RawHttpServer::Answer([length, &sent](int conn) {
            timeval limit{10, 0};
            ::setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
            (void)!::send(conn, head.data(), head.size(), MSG_NOSIGNAL);
            std::string piece(64 * 1024, '\0');
            while (sent < length) {
                for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>((sent + i) % 251);
                ssize_t n = ::send(conn, piece.data(), std::min<std::uint64_t>(piece.size(), length - sent), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::uint64_t>(n);
            }
        });
    };

    std::atomic<std::uint64_t> sent = 0;
    lmr::testing::RawHttpServer streamed(serve(sent));
    auto pending = client().start(Request("GET", streamed.base_url() + "/big"));
    for (int turns = 0; !pending.ready(); ++turns) {
        ASSERT_LT(turns, 1000);
        ASSERT_TRUE(wait_for_transfers({}, std::chrono::milliseconds(10)));
    }
    EXPECT_LT(sent.load(), 16 * platform::kMiB) << "ready at its head, not once the body is read";
    auto reply = pending.wait();
    ASSERT_TRUE(reply);
    std::uint64_t received = 0;
    bool in_order = true;
    ASSERT_TRUE(reply->stream(
        [&](std::string_view chunk) -> Step<void> {
            for (std::size_t i = 0; i < chunk.size(); ++i) in_order &= chunk[i] == static_cast<char>((received + i) % 251);
            received += chunk.size();
            return {};
        },
        length));
    EXPECT_EQ(received, length);
    EXPECT_TRUE(in_order);

    std::atomic<std::uint64_t> refused_sent = 0;
    lmr::testing::RawHttpServer refused(serve(refused_sent));
    auto held = client().send(Request("GET", refused.base_url() + "/big"));
    ASSERT_TRUE(held);
    auto bytes = held->bytes();
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, HttpFailure::Kind::TooLarge);
    refused.request();
    EXPECT_LT(refused_sent.load(), 16 * platform::kMiB);
}

// A head that gives the body's length twice is read when both agree and
// refused whole, unread, when they differ, waited for or polled.
// A head whose length cannot frame its body, two different lengths or one
// beyond what can be counted, is refused whole with a hint that names it.
TEST(HttpClient, ALengthThatCannotFrameTheBodyMakesAReplyMalformed) {
    struct Case {
        const char* lengths;
        // The hint, or nothing for a reply that is read.
        std::optional<std::string> hint;
    };
    const std::vector<Case> cases = {
        {"Content-Length: 2\r\nContent-Length: 2\r\n", std::nullopt},
        {"Content-Length: 2, 2\r\n", std::nullopt},
        {"Content-Length: 104857600\r\nContent-Length: 2\r\n",
         "The reply announced two different lengths (Content-Length 104857600 and 2), so it was refused."},
        {"Content-Length: 2\r\nContent-Length: 3\r\n",
         "The reply announced two different lengths (Content-Length 2 and 3), so it was refused."},
        {"Content-Length: 2, 3\r\n", "The reply announced two different lengths (Content-Length 2 and 3), so it was refused."},
        {"Content-Length: 9223372036854775808\r\n",
         "The reply announced a length too large to read (Content-Length 9223372036854775808), so it was refused."},
        {"Content-Length: 18446744073709551615\r\n",
         "The reply announced a length too large to read (Content-Length 18446744073709551615), so it was refused."},
        {"Content-Length: 99999999999999999999999\r\n",
         "The reply announced a length too large to read (Content-Length 99999999999999999999999), so it was refused."},
    };
    for (const auto& c : cases) {
        for (bool polled : {false, true}) {
            SCOPED_TRACE(std::string(c.lengths) + (polled ? " polled" : " waited for"));
            lmr::testing::RawHttpServer server("HTTP/1.1 200 OK\r\n" + std::string(c.lengths) + "Connection: close\r\n\r\n{}");
            auto pending = client().start(Request("GET", server.base_url() + "/x"));
            for (int turns = 0; polled && !pending.ready(); ++turns) {
                ASSERT_LT(turns, 1000);
                ASSERT_TRUE(wait_for_transfers({}, 10ms));
            }
            auto reply = pending.wait();
            if (!c.hint) {
                ASSERT_TRUE(reply) << reply.error().cause.text();
                EXPECT_EQ(reply->bytes().value_or("?"), "{}");
                continue;
            }
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().kind, HttpFailure::Kind::Malformed);
            EXPECT_TRUE(reply.error().cause.chain().back().starts_with("the reply is malformed: it announces "))
                << reply.error().cause.chain().back();
            EXPECT_EQ(reply.error().hint, c.hint);
        }
    }
}

TEST(HttpClient, AHeaderReplacedByTheCallerGoesOutOnce) {
    FakeService svc;
    svc.on("GET", "/x", Reply::json("{}"));
    Request request("GET", svc.base_url() + "/x");
    request.header("Authorization", "Bearer stored").header("X-A", "1").replace_header("authorization", "Bearer mine");
    ASSERT_TRUE(client().send(std::move(request)));
    auto seen = svc.requests().at(0);
    EXPECT_EQ(count_header(seen, "authorization"), 1u);
    EXPECT_EQ(seen.header("authorization"), "Bearer mine");
    EXPECT_EQ(seen.header("x-a"), "1");
}

}  // namespace
}  // namespace lmr::api

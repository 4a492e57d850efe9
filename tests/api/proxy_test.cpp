/*
 * Checks which proxy the client takes from its environment, first as a pure choice and then on
 * real connections. A table of environments runs through ProxySettings::from_env, and both its
 * fields and its answer for each scheme are compared. The RealProxy tests then send requests with
 * a proxy and a service running locally. Since a reply reads the same by either route, the route
 * is told from side effects: a Via header on plain requests, and CONNECT entries in the proxy's
 * log for HTTPS, whose headers the proxy can't alter inside the tunnel.
 */
#include "api/proxy.hpp"

#include <gtest/gtest.h>

#include "api/http.hpp"
#include "fake_service.hpp"
#include "test_certificate.hpp"
#include "tinyproxy.hpp"

namespace lmr::api {
namespace {

// One environment and the settings it must give. A missing http or https value means that scheme
// has no proxy, which for_scheme reports as an empty string.
struct ProxyCase {
    const char* what;
    MapEnv env;
    std::optional<std::string> http;
    std::optional<std::string> https;
    std::string no_proxy;
};

// GoogleTest finds this by its name and argument type, and prints the case's description in place
// of the struct's raw bytes.
void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.what; }

class ProxyFromEnv : public testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyFromEnv, ChoosesTheProxyOfEachScheme) {
    const auto& c = GetParam();
    auto s = ProxySettings::from_env(c.env);
    EXPECT_EQ(s.http, c.http);
    EXPECT_EQ(s.https, c.https);
    EXPECT_EQ(s.no_proxy, c.no_proxy);
    EXPECT_EQ(s.for_scheme("http"), c.http.value_or(""));
    EXPECT_EQ(s.for_scheme("https"), c.https.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyFromEnv,
    testing::Values(
        ProxyCase{"nothing set", {}, std::nullopt, std::nullopt, ""},
        ProxyCase{"upper-case HTTP_PROXY counts", {{"HTTP_PROXY", "http://up:1"}}, "http://up:1", std::nullopt, ""},
        ProxyCase{"upper case before lower case", {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:2"}}, "http://up:1",
                  std::nullopt, ""},
        ProxyCase{"an empty value counts as unset", {{"HTTP_PROXY", ""}, {"http_proxy", "http://low:2"}}, "http://low:2",
                  std::nullopt, ""},
        ProxyCase{"a bare host is an http proxy", {{"https_proxy", "p:3128"}}, std::nullopt, "http://p:3128", ""},
        ProxyCase{"an unusable scheme counts as unset", {{"HTTPS_PROXY", "ftp://p:1"}, {"https_proxy", "socks5h://s:9"}},
                  std::nullopt, "socks5h://s:9", ""},
        ProxyCase{"ALL_PROXY serves both schemes", {{"ALL_PROXY", "http://all:1"}}, "http://all:1", "http://all:1", ""},
        ProxyCase{"a scheme's own variable beats ALL_PROXY", {{"all_proxy", "http://all:1"}, {"HTTPS_PROXY", "http://s:2"}},
                  "http://all:1", "http://s:2", ""},
        ProxyCase{"a CGI request ignores both http forms",
                  {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://evil:1"}, {"http_proxy", "http://evil:2"}, {"HTTPS_PROXY", "http://s:2"}},
                  std::nullopt, "http://s:2", ""},
        ProxyCase{"a CGI request still uses ALL_PROXY", {{"REQUEST_METHOD", ""}, {"HTTP_PROXY", "http://evil:1"}, {"ALL_PROXY", "http://a:1"}},
                  "http://a:1", "http://a:1", ""},
        ProxyCase{"an empty NO_PROXY beats no_proxy", {{"NO_PROXY", ""}, {"no_proxy", "example.com"}}, std::nullopt, std::nullopt, ""},
        ProxyCase{"no_proxy alone", {{"no_proxy", "127.0.0.1,.internal"}}, std::nullopt, std::nullopt, "127.0.0.1,.internal"}));

// Through a real proxy on a loopback port.
class RealProxy : public testing::Test {
protected:
    e2e::TinyProxy proxy;
    e2e::FakeService svc;

    RealProxy() { svc.on("GET", "/p", e2e::Reply::text("ok")); }

    // Builds a new client on each call, so the given environment decides the route and no
    // connection is left over from an earlier call. A failure comes back as text holding the last
    // cause in its chain, which the caller's comparison then prints.
    std::string fetch(const MapEnv& env, const std::string& base) {
        auto reply = HttpClient::build(env).send(Request("GET", base + "/p"));
        if (!reply) return "failed: " + reply.error().cause.chain().back();
        return reply->bytes().value_or("unreadable");
    }
};

TEST_F(RealProxy, PlainRequestsGoThroughTheHttpProxyUnlessNoProxyNamesTheHost) {
    ASSERT_EQ(fetch(MapEnv{{"HTTP_PROXY", proxy.url()}}, svc.base_url()), "ok");
    ASSERT_EQ(fetch(MapEnv{{"http_proxy", proxy.url()}}, svc.base_url()), "ok");
    ASSERT_EQ(fetch(MapEnv{{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", "127.0.0.1"}}, svc.base_url()), "ok");
    // REQUEST_METHOD makes HTTP_PROXY ignored, so this request must go direct just as the NO_PROXY
    // one does.
    ASSERT_EQ(fetch(MapEnv{{"HTTP_PROXY", proxy.url()}, {"REQUEST_METHOD", "POST"}}, svc.base_url()), "ok");
    auto sent = svc.requests();
    ASSERT_EQ(sent.size(), 4u);
    // The proxy announces itself on what it forwards.
    EXPECT_NE(sent[0].header("via").value_or("").find("tinyproxy"), std::string::npos);
    EXPECT_NE(sent[1].header("via").value_or("").find("tinyproxy"), std::string::npos);
    EXPECT_FALSE(sent[2].header("via"));
    EXPECT_FALSE(sent[3].header("via"));
}

TEST_F(RealProxy, HttpsRequestsTunnelThroughTheHttpsProxy) {
    e2e::TestCertificate cert;
    e2e::FakeService tls(cert.files());
    tls.on("GET", "/p", e2e::Reply::text("secure"));
    // The service shows a certificate made for the test, so each call names it in SSL_CERT_FILE
    // for verification to succeed.
    std::string ca = cert.cert_path().string();
    // Counts each mention of CONNECT in the log. One tunnel may be logged more than once, so the
    // checks ask only whether the count is above zero or has stayed the same.
    auto tunnel_count = [&] {
        std::string log = proxy.log();
        std::size_t n = 0;
        for (auto at = log.find("CONNECT"); at != std::string::npos; at = log.find("CONNECT", at + 1)) ++n;
        return n;
    };
    ASSERT_EQ(fetch(MapEnv{{"HTTPS_PROXY", proxy.url()}, {"SSL_CERT_FILE", ca}}, tls.base_url()), "secure");
    std::size_t through = tunnel_count();
    EXPECT_GT(through, 0u) << proxy.log();
    // The http proxy is not the https one.
    ASSERT_EQ(fetch(MapEnv{{"HTTP_PROXY", proxy.url()}, {"SSL_CERT_FILE", ca}}, tls.base_url()), "secure");
    ASSERT_EQ(fetch(MapEnv{{"HTTPS_PROXY", proxy.url()}, {"no_proxy", "127.0.0.1"}, {"SSL_CERT_FILE", ca}}, tls.base_url()), "secure");
    // An unchanged count shows that neither of the last two requests opened a tunnel, though both
    // were answered.
    EXPECT_EQ(tunnel_count(), through);
}

}  // namespace
}  // namespace lmr::api

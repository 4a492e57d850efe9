/*
 * Checks that a service with a self-signed certificate is refused by default and accepted once the
 * environment names that certificate as a root. Both tests use the fixture's service, and each
 * fetch() builds a new client, so the roots of one environment do not carry over to the next.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "api/http.hpp"
#include "api/status_check.hpp"
#include "fake_service.hpp"
#include "platform/process.hpp"
#include "test_certificate.hpp"

namespace lmr::api {
namespace {

// A service whose certificate no system root vouches for.
class SelfSignedService : public testing::Test {
protected:
    // Must stay declared before svc, which is built from its files.
    e2e::TestCertificate cert;
    e2e::FakeService svc{cert.files()};

    SelfSignedService() { svc.on("GET", "/t", e2e::Reply::text("trusted")); }

    HttpStep<Response> fetch(const MapEnv& env) { return HttpClient::build(env).send(Request("GET", svc.base_url() + "/t")); }
};

TEST_F(SelfSignedService, IsRefusedByTheSystemRootsAsAnHttpError) {
    MapEnv env;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    auto api = ApiClient::from_parts(console, svc.base_url(), "t", false, false);
    auto reply = send_checked_request(build_authorized_request(api, "/t"), api, "Failed to list workers");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(reply.error().message(), "Failed to list workers");
    EXPECT_EQ(reply.error().exit_code(), 5);
    EXPECT_EQ(reply.error().cause().text(), "error sending request for url (" + svc.base_url() + "/t)");
    // The TLS handshake fails before any HTTP is sent, so the service has recorded nothing.
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(SelfSignedService, IsTrustedThroughSslCertFileOrSslCertDir) {
    auto by_file = fetch(MapEnv{{"SSL_CERT_FILE", cert.cert_path().string()}});
    ASSERT_TRUE(by_file) << by_file.error().cause.chain().back();
    EXPECT_EQ(by_file->bytes().value(), "trusted");

    auto roots = cert.dir() / "roots";
    std::filesystem::create_directory(roots);
    std::filesystem::copy_file(cert.cert_path(), roots / "lumora-test.pem");
    platform::ProcessSpec rehash;
    // OpenSSL looks up a certificate in a directory by a file name made from the subject's hash.
    // Without the links that rehash makes, lumora-test.pem would not be found.
    rehash.argv = {"openssl", "rehash", roots.string()};
    ASSERT_EQ(platform::run_process(rehash)->exit_code, 0);
    auto by_dir = fetch(MapEnv{{"SSL_CERT_DIR", roots.string()}});
    ASSERT_TRUE(by_dir) << by_dir.error().cause.chain().back();
    EXPECT_EQ(by_dir->bytes().value(), "trusted");
}

}  // namespace
}  // namespace lmr::api

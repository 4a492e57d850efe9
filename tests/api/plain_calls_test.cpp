// The calls that check their own replies: the latest version and uploads.
#include <gtest/gtest.h>

#include "api/latest_version.hpp"
#include "api/upload.hpp"
#include "fake_service.hpp"

namespace lmr::api {
namespace {

using e2e::FakeService;
using e2e::Reply;

// An empty environment handed to each call here, so no case depends on variables set where the
// tests run.
const MapEnv kNoEnv;

TEST(LatestVersion, IsTheTrimmedTextWithoutLeadingVs) {
    // Whitespace goes first, then each leading lower-case v: "vv1.2.3" loses both, while "V1.2"
    // keeps its capital. Text that is only whitespace gives an empty version, not a failure. In
    // the last case the bytes e2 80 83 are a Unicode space and are trimmed like a plain one, and
    // the stray ff, which is not valid UTF-8, comes back as the replacement character ef bf bd.
    const std::pair<std::string, std::string> cases[] = {
        {"v0.24.0\n", "0.24.0"}, {"  1.0.0\r\n", "1.0.0"}, {" \n\t", ""}, {"vv1.2.3", "1.2.3"}, {"V1.2", "V1.2"}, {"\xe2\x80\x83v2\xff", "2\xef\xbf\xbd"},
    };
    FakeService svc;
    for (const auto& [body, version] : cases) {
        // The same route is set again on each turn, so the expectations hold only if the newest
        // reply replaces the one before it.
        svc.on("GET", "/latest.txt", Reply::text(body));
        auto got = fetch_latest_version(kNoEnv, svc.base_url());
        ASSERT_TRUE(got) << body;
        EXPECT_EQ(*got, version) << body;
    }
    auto sent = svc.requests().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_FALSE(sent.header("authorization"));
    EXPECT_EQ(sent.header("user-agent"), "lmr/0.23.25");
}

TEST(LatestVersion, FailuresNameTheCheck) {
    FakeService svc;
    svc.on("GET", "/latest.txt", Reply::text("Not Found", 404));
    auto refused = fetch_latest_version(kNoEnv, svc.base_url());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CliError::Kind::Api);
    // The first "Not Found" is the reason phrase of status 404, the second is the reply's body.
    EXPECT_EQ(refused.error().message(), "Failed to check for updates: 404 Not Found Not Found");
    // The status appears in the message alone: the error's own status field stays empty, so
    // callers can't branch on it.
    EXPECT_FALSE(refused.error().status());
    EXPECT_FALSE(refused.error().hint());

    // Nothing is expected to listen on loopback port 1, so no reply comes at all. That is the Http
    // kind rather than Api, and the message has no status or body to add.
    auto unreachable = fetch_latest_version(kNoEnv, "http://127.0.0.1:1");
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(unreachable.error().message(), "Failed to check for updates");
    EXPECT_EQ(unreachable.error().exit_code(), 5);
}

TEST(SourceArchiveUpload, PostsTheFieldsThenTheFile) {
    FakeService svc;
    svc.on("POST", "/bucket", Reply::text("", 204));
    auto http = HttpClient::build(kNoEnv);
    // The length is given because the third byte is zero: without it the string would end after
    // two bytes, and the test would no longer show that binary content survives.
    std::string bytes("\x1f\x8b\x00gz", 5);
    ASSERT_TRUE(upload_source_archive(http, svc.base_url() + "/bucket", {{"key", "src/1"}, {"policy", "p"}}, bytes));
    ASSERT_TRUE(upload_source_archive(http, svc.base_url() + "/bucket", {}, ""));

    auto sent = svc.requests();
    // The indexing below needs both requests to be there, so a wrong count ends the test here.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].header("authorization"));
    EXPECT_TRUE(sent[0].header("content-type").value_or("").starts_with("multipart/form-data; boundary="));
    // Joins a part's four values with bars so that empty ones show: "key|||src/1" is a field with
    // neither a file name nor a content type.
    auto describe = [](const e2e::RecordedPart& p) { return p.name + "|" + p.filename + "|" + p.content_type + "|" + p.content; };
    ASSERT_EQ(sent[0].parts.size(), 3u);
    EXPECT_EQ(describe(sent[0].parts[0]), "key|||src/1");
    EXPECT_EQ(describe(sent[0].parts[1]), "policy|||p");
    EXPECT_EQ(describe(sent[0].parts[2]), "file|archive.tar.gz|application/gzip|" + bytes);
    // No fields and no bytes: the file field alone, empty.
    ASSERT_EQ(sent[1].parts.size(), 1u);
    EXPECT_EQ(describe(sent[1].parts[0]), "file|archive.tar.gz|application/gzip|");
}

TEST(SourceArchiveUpload, ARefusalCarriesTheTargetsWholeAnswer) {
    FakeService svc;
    Reply denied = Reply::text("<Error>\n  <Code>AccessDenied</Code>\n</Error>", 403);
    denied.content_type = "application/xml";
    svc.on("POST", "/bucket", denied);
    auto http = HttpClient::build(kNoEnv);
    auto r = upload_source_archive(http, svc.base_url() + "/bucket", {}, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CliError::Kind::Api);
    // The body is carried with its line breaks, neither shortened nor parsed, even though it is
    // XML.
    EXPECT_EQ(r.error().message(), "Failed to upload source archive: 403 Forbidden <Error>\n  <Code>AccessDenied</Code>\n</Error>");

    auto unreachable = upload_source_archive(http, "http://127.0.0.1:1/bucket", {}, "x");
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind(), CliError::Kind::Http);
    EXPECT_EQ(unreachable.error().message(), "Failed to upload source archive");
}

}  // namespace
}  // namespace lmr::api

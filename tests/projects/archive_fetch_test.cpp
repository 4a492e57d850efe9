// Fetching an archive from a raw server: the size ceiling, announced or
// counted, broken connections, and no temporary file left after a failure.
#include "projects/archive_fetch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/raw_http_server.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

// `extra` is placed directly before the Connection header, so each header in it must bring its own
// \r\n. Closing the connection is what ends a body sent with neither a length nor chunks.
std::string ok_head(std::string extra) { return "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\n" + extra + "Connection: close\r\n\r\n"; }

// TMPDIR points at a folder of the test's own for as long as the test runs, so every file found
// there was left by the fetch. fetch() serves one canned reply, keeps the request the server saw
// in `request`, and hands back the result for the test to judge.
class ArchiveFetch : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = ::getenv("TMPDIR");
        // Copied into a string before TMPDIR is set, because setenv may invalidate the pointer
        // getenv returned. The optional stays empty when the variable was not set, which is
        // different from set to nothing.
        if (old) saved_tmpdir_ = old;
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    // A variable that was absent before has to be removed again, not set to an empty string.
    void TearDown() override {
        if (saved_tmpdir_) {
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Each call starts a server for one reply. The request is collected after the fetch has
    // returned, and the server is gone by the time the caller looks at the result.
    Result<platform::NamedTempFile> fetch(const std::string& reply, std::uint64_t max, ArchiveKind kind = ArchiveKind::Source) {
        testing::RawHttpServer server(reply);
        auto http = api::HttpClient::build(env);
        auto result = fetch_source_archive(console, http, server.base_url() + "/archive.tar.gz", max, kind);
        request = server.request();
        return result;
    }

    std::size_t files_in_tmp() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(tmp.path()), {}));
    }

    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testing::TempDir tmp;
    MapEnv env;
    output::StringSink out;
    output::StringSink err;
    // Built from the two sinks and `env`, so it must be declared after them.
    output::Console console{out, err, false, env};
    std::string request;

private:
    std::optional<std::string> saved_tmpdir_;
};

// The inner block ends the life of the result, and with it that of the file. `path` is kept
// outside so that the removal can still be checked.
TEST_F(ArchiveFetch, TheWholeBodyLandsInANamedFileThatGoesWhenDropped) {
    std::string body(1000, 'x');
    std::filesystem::path path;
    {
        auto file = fetch(ok_head("Content-Length: 1000\r\n") + body, 1000);
        ASSERT_TRUE(file.has_value()) << file.error().message();
        path = file->path();
        EXPECT_EQ(path.parent_path(), tmp.path());
        EXPECT_TRUE(path.filename().string().starts_with(".tmp"));
        // The four characters of ".tmp" and six more.
        EXPECT_EQ(path.filename().string().size(), 10u);
        EXPECT_EQ(contents(path), body);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // A plain GET without credentials.
    EXPECT_TRUE(request.starts_with("GET /archive.tar.gz HTTP/1.1\r\n"));
    // Searched without its first letter, so that both Authorization and authorization would be
    // found.
    EXPECT_EQ(request.find("uthorization"), std::string::npos);
}

// Each reply fails against a limit of 1000 bytes, by its announced length, by the bytes counted,
// by a broken connection or by its status. The limit is shown in whole MiB, hence the 0 in the
// messages.
TEST_F(ArchiveFetch, FailuresLeaveNoFile) {
    // One byte past the limit. In the chunked reply the same length is written in hexadecimal: 3e9
    // is 1001.
    const std::string over(1001, 'x');
    // 9223372036854775808 is 2^63, one more than a signed 64-bit number holds, and the length with
    // 23 digits does not fit an unsigned one either. Both must count as too large rather than as
    // unknown or negative. The cut connection promises 900 bytes, within the limit, and delivers
    // 10.
    struct Case {
        std::string name;
        std::string reply;
        ArchiveKind kind;
        CliError::Kind error;
        std::string message;
        std::string hint;
    } cases[] = {
        {"announced over the limit", ok_head("Content-Length: 1001\r\n") + over, ArchiveKind::Source, CliError::Kind::User,
         "Source archive exceeds the 0 MiB download limit.", "Upload a smaller source project."},
        // A length past what can be counted is past the limit all the same.
        {"announced past a signed 64-bit count", ok_head("Content-Length: 9223372036854775808\r\n") + over, ArchiveKind::Template,
         CliError::Kind::User, "Template archive exceeds the 0 MiB download limit.", "Use a smaller template repository."},
        {"announced past any 64-bit count", ok_head("Content-Length: 99999999999999999999999\r\n") + over, ArchiveKind::Source,
         CliError::Kind::User, "Source archive exceeds the 0 MiB download limit.", "Upload a smaller source project."},
        {"counted over the limit", ok_head("") + over, ArchiveKind::Template, CliError::Kind::User,
         "Template archive exceeds the 0 MiB download limit.", "Use a smaller template repository."},
        {"chunked over the limit", ok_head("Transfer-Encoding: chunked\r\n") + "3e9\r\n" + over + "\r\n0\r\n\r\n",
         ArchiveKind::Source, CliError::Kind::User, "Source archive exceeds the 0 MiB download limit.",
         "Upload a smaller source project."},
        {"connection cut", ok_head("Content-Length: 900\r\n") + std::string(10, 'x'), ArchiveKind::Source,
         CliError::Kind::Http, "Failed to read source download", "Check your network connectivity and try again."},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", ArchiveKind::Template,
         CliError::Kind::Api, "Failed to download template (HTTP 404)", "Check your network connectivity and try again."},
    };
    for (const auto& c : cases) {
        auto result = fetch(c.reply, 1000, c.kind);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind(), c.error) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
        EXPECT_EQ(result.error().hint(), c.hint) << c.name;
        // This holds for the 404 as well: its code appears in the message, not in the error's
        // status field.
        EXPECT_EQ(result.error().status(), std::nullopt) << c.name;
        // The folder is shared by all cases, so a file left by any of them would also fail the
        // ones after it.
        EXPECT_EQ(files_in_tmp(), 0u) << c.name;
    }
}

// No length is announced, so the bytes are counted as they come. A body of exactly 1000 passes
// here, while 1001 is refused above: the limit itself is allowed.
TEST_F(ArchiveFetch, ExactlyTheLimitWithoutALengthIsAccepted) {
    auto file = fetch(ok_head("") + std::string(1000, 'y'), 1000);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(contents(file->path()).size(), 1000u);
}

}  // namespace
}  // namespace lmr::projects

// `lmr api` in process against a service whose JSON reply announces more
// than the limit of a reply held whole: refused with the size hint before
// the body is read.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/api/run.hpp"
#include "platform/limits.hpp"
#include "support/raw_http_server.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::api_command {
namespace {

// Answers with a head announcing `announced` bytes of JSON, then sends body
// bytes until the client stops taking them (or all of them are out),
// counting in `sent` how many the connection took.
lmr::testing::RawHttpServer::Answer announce(std::uint64_t announced, std::uint64_t& sent) {
    return [announced, &sent](int conn) {
        // A client that neither reads nor closes cannot hold the test.
        timeval limit{10, 0};
        ::setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(announced) +
                                 "\r\nConnection: close\r\n\r\n";
        (void)!::send(conn, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string piece(64 * 1024, ' ');
        while (sent < announced) {
            ssize_t n = ::send(conn, piece.data(), std::min<std::uint64_t>(piece.size(), announced - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::uint64_t>(n);
        }
    };
}

// `lmr api v1/pages` against `server`; what it printed goes to `out`.
Result<void> run_api_against(const lmr::testing::RawHttpServer& server, output::StringSink& out) {
    lmr::testing::TempDir home;
    MapEnv env{{"LUMORA_API_TOKEN", "tok"},
               {"LUMORA_API_BASE_URL", server.base_url()},
               {"LUMORA_HOME", home.path().string()},
               {"NO_COLOR", "1"}};
    output::StringSink err;
    output::Console console{out, err, false, env};
    CommandContext context{console};
    Args args;
    args.path = "v1/pages";
    args.lumora_version = "2026-03-11";
    return run_api_command(context, args);
}

TEST(ApiReplyLimit, AReplyAnnouncingMoreThanTheLimitIsRefusedBeforeItsBodyIsRead) {
    std::uint64_t sent = 0;
    lmr::testing::RawHttpServer server(announce(platform::kHeldBodyLimit + 36 * platform::kMiB, sent));
    output::StringSink out{false};
    auto refused = run_api_against(server, out);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Failed to read the public API response body");
    EXPECT_EQ(refused.error().hint(), "The response is larger than the 64 MiB limit.");
    EXPECT_EQ(out.text(), "");
    // The connection took what came in with the head and what the sockets
    // hold: the body waited for its reader, who refused it unread.
    server.request();
    EXPECT_LT(sent, 16 * platform::kMiB);
}

// Two different lengths leave the body's end to a guess: the reply is
// refused whole and the user is told why, not that it is too large.
TEST(ApiReplyLimit, AReplyAnnouncingTwoDifferentLengthsIsRefusedAsMalformed) {
    lmr::testing::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 104857600\r\n"
                                       "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    output::StringSink out{false};
    auto refused = run_api_against(server, out);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Failed to execute public API request");
    EXPECT_EQ(refused.error().hint(), "The reply announced two different lengths (Content-Length 104857600 and 2), so it was refused.");
    EXPECT_EQ(refused.error().cause().chain().back(),
              "the reply is malformed: it announces two different lengths (Content-Length 104857600 and 2)");
    EXPECT_EQ(out.text(), "");
}

// A reply that ends before the length it announced, or announces one too
// large to count (which would leave its end to the close), is never printed
// as a success, JSON or not.
TEST(ApiReplyLimit, ABodyShorterThanItsLengthFails) {
    struct Case {
        const char* content_type;
        const char* length;
        const char* message;
        std::optional<std::string> hint;
    };
    const std::vector<Case> cases = {
        {"application/json", "8", "Failed to read the public API response body", std::nullopt},
        {"application/octet-stream", "8", "Failed to read the public API response body", std::nullopt},
        {"application/octet-stream", "9223372036854775807", "Failed to read the public API response body", std::nullopt},
        {"application/octet-stream", "9223372036854775808", "Failed to execute public API request",
         "The reply announced a length too large to read (Content-Length 9223372036854775808), so it was refused."},
        {"application/json", "18446744073709551615", "Failed to execute public API request",
         "The reply announced a length too large to read (Content-Length 18446744073709551615), so it was refused."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.content_type) + ", Content-Length " + c.length);
        lmr::testing::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: " + std::string(c.content_type) +
                                           "\r\nContent-Length: " + c.length + "\r\nConnection: close\r\n\r\n{\"a\":1}");
        output::StringSink out{false};
        auto refused = run_api_against(server, out);
        ASSERT_FALSE(refused) << "printed: " << out.text();
        EXPECT_EQ(refused.error().message(), c.message);
        EXPECT_EQ(refused.error().hint(), c.hint);
        EXPECT_EQ(refused.error().exit_code(), 5);
    }
}

}  // namespace
}  // namespace lmr::commands::api_command

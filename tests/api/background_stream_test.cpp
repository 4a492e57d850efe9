// A reply streamed in the background (the dashboard's health check): its
// body goes to its taker as it comes, whatever order the head and the body
// arrive in, one piece a turn of the transfers, and is never held: no
// memory of the room, no file. What its head settles (a status that is no
// success, a length past the limit, two lengths) is settled unread.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "api/http.hpp"
#include "api/reply_room.hpp"
#include "api/transfer.hpp"
#include "platform/limits.hpp"
#include "support/gate.hpp"
#include "support/peer_took_all.hpp"
#include "support/polled_reply.hpp"
#include "support/raw_http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lmr::api {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using testing::RawHttpServer;
using testing::ready_unless_watchdog;

constexpr std::uint64_t kMiB = platform::kMiB;

char body_byte(std::uint64_t i) { return static_cast<char>('a' + i % 26); }

std::string body_bytes(std::uint64_t from, std::uint64_t count) {
    std::string bytes(count, '\0');
    for (std::uint64_t i = 0; i < count; ++i) bytes[i] = body_byte(from + i);
    return bytes;
}

bool put(int conn, std::string_view bytes) { return ::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }

std::string head(std::uint16_t status, std::optional<std::uint64_t> length, std::string extra = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
           (length ? "Content-Length: " + std::to_string(*length) + "\r\n" : std::string()) + extra + "Connection: close\r\n\r\n";
}

// What the taker was handed, piece by piece, and in which turns.
struct Taken {
    std::uint64_t bytes = 0;
    bool in_order = true;
    std::size_t largest_piece = 0;
    std::map<std::uint64_t, int> pieces_per_turn;
    // Refuses the piece that would pass this many bytes, when set.
    std::optional<std::uint64_t> refuse_past;

    std::function<Step<void>(std::string_view)> taker() {
        return [this](std::string_view piece) -> Step<void> {
            if (refuse_past && bytes + piece.size() > *refuse_past) return std::unexpected(Cause("not what was wanted"));
            for (std::size_t i = 0; i < piece.size(); ++i) in_order &= piece[i] == body_byte(bytes + i);
            bytes += piece.size();
            largest_piece = std::max(largest_piece, piece.size());
            ++pieces_per_turn[transfer_turns()];
            return {};
        };
    }
    int most_in_a_turn() const {
        int most = 0;
        for (const auto& [turn, n] : pieces_per_turn) most = std::max(most, n);
        return most;
    }
};

// Every test checks that nothing of the room was taken and no file made.
class BackgroundStream : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(background_room().most_held(), 0u) << "no memory of the room taken";
        EXPECT_EQ(background_room().files(), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(temp_.path())) << "no file made";
    }
    void SetUp() override { background_room().forget_most_held(); }

    HttpClient http_ = HttpClient::build(MapEnv{}, 60s);

private:
    testing::TempDir temp_;
    testing::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
};

// The body comes whole in every order: the head alone and each piece only
// once the client has read all before it (so it comes while the loop waits,
// or while it turns); the head with the first bytes; the first bytes one at
// a time, each the same way; the head, and the whole body once the client
// has read the head. The reply is ready only once it is whole.
TEST_F(BackgroundStream, TheBodyComesWholeInEveryOrder) {
    constexpr std::uint64_t kLength = 3 * kMiB;
    enum class Order { HeadThenPieces, Together, OneBytePieces, BodyAfterTheHead };
    const std::pair<Order, const char*> orders[] = {
        {Order::HeadThenPieces, "the head, then each piece once all before it was read"},
        {Order::Together, "the head with the first bytes"},
        {Order::OneBytePieces, "the first bytes one at a time, each once all before it was read"},
        {Order::BodyAfterTheHead, "the head, then the whole body once the head was read"},
    };
    for (const auto& [order, name] : orders) {
        SCOPED_TRACE(name);
        std::atomic<bool> done = false;
        // The client has read all that was sent: the next bytes wake a loop
        // that waits, or meet one that turns.
        auto read_all = [&](int conn) {
            while (!testing::peer_took_all(conn)) {
                if (done) return false;
                std::this_thread::yield();
            }
            return true;
        };
        RawHttpServer server([&, order = order](int conn) {
            std::uint64_t sent = 0;
            std::string first = head(200, kLength);
            if (order == Order::Together) first += body_bytes(0, 4096), sent = 4096;
            if (!put(conn, first)) return;
            if (order == Order::OneBytePieces) {
                for (; sent < 16; ++sent) {
                    if (!read_all(conn) || !put(conn, body_bytes(sent, 1))) return;
                }
            }
            if (order == Order::BodyAfterTheHead && !read_all(conn)) return;
            while (sent < kLength) {
                if (order == Order::HeadThenPieces && !read_all(conn)) return;
                const std::string piece = body_bytes(sent, std::min<std::uint64_t>(256 * 1024, kLength - sent));
                if (!put(conn, piece)) return;
                sent += piece.size();
            }
        });
        Taken taken;
        auto pending = http_.start(Request("GET", server.base_url() + "/status"));
        pending.stream_in_background(taken.taker(), platform::kHeldBodyLimit);
        EXPECT_TRUE(ready_unless_watchdog(pending));
        done = true;
        auto reply = pending.wait();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status(), 200);
        EXPECT_TRUE(reply->streamed());
        EXPECT_EQ(taken.bytes, kLength);
        EXPECT_TRUE(taken.in_order);
    }
}

// However fast the service sends, each transfer hands its taker one piece
// a turn, of at most libcurl's buffer, and a loop that waits on the
// transfers never sleeps while a piece waits for the next turn.
TEST_F(BackgroundStream, OnePieceATurn) {
    constexpr std::uint64_t kLength = 16 * kMiB;
    RawHttpServer server([&](int conn) { (void)(put(conn, head(200, kLength)) && put(conn, body_bytes(0, kLength))); });
    Taken taken;
    auto pending = http_.start(Request("GET", server.base_url() + "/status"));
    pending.stream_in_background(taken.taker(), platform::kHeldBodyLimit);
    ASSERT_TRUE(ready_unless_watchdog(pending)) << "a piece waited for the next turn while the loop slept";
    auto reply = pending.wait();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->streamed());
    EXPECT_EQ(taken.bytes, kLength);
    EXPECT_TRUE(taken.in_order);
    EXPECT_EQ(taken.most_in_a_turn(), 1);
    EXPECT_LE(taken.largest_piece, 256u * 1024);
}

// What the head settles, or the body: by case, the reply is ready (while
// the service holds the rest back), the taker was handed what it says, and
// the body's outcome is its kind of failure, or the status stands unread.
TEST_F(BackgroundStream, WhatEndsAStreamEarly) {
    constexpr std::uint64_t kLimit = kMiB;
    struct Case {
        const char* name;
        std::string first;  // sent at once; then the service holds on
        std::optional<HttpFailure::Kind> wait_fails;
        std::uint16_t status;
        std::optional<HttpFailure::Kind> body_fails;
        std::uint64_t taken_at_most;  // bytes handed to the taker
        std::optional<std::uint64_t> refuse_past = std::nullopt;
        bool close_after_first = false;
    };
    const Case cases[] = {
        {"a status that is no success: its body is not read", head(500, 10 * kMiB) + body_bytes(0, 4096), std::nullopt, 500, std::nullopt, 0},
        {"announced past the limit: refused at its head", head(200, kLimit + 1), std::nullopt, 200, HttpFailure::Kind::TooLarge, 0},
        {"unannounced past the limit", head(200, std::nullopt) + body_bytes(0, kLimit + 4096), std::nullopt, 200, HttpFailure::Kind::TooLarge,
         kLimit},
        {"two lengths: malformed", head(200, 10, "Content-Length: 12\r\n") + body_bytes(0, 10), HttpFailure::Kind::Malformed, 200,
         std::nullopt, 0},
        {"cut short", head(200, 8192) + body_bytes(0, 4096), std::nullopt, 200, HttpFailure::Kind::Send, 4096, std::nullopt, true},
        {"refused by its taker", head(200, 64 * 1024) + body_bytes(0, 64 * 1024), std::nullopt, 200, HttpFailure::Kind::Send, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate hold;
        RawHttpServer server([&](int conn) {
            if (!put(conn, c.first) || c.close_after_first) return;
            (void)hold.pass();
        });
        Taken taken;
        taken.refuse_past = c.refuse_past;
        auto pending = http_.start(Request("GET", server.base_url() + "/status"));
        pending.stream_in_background(taken.taker(), kLimit);
        EXPECT_TRUE(ready_unless_watchdog(pending)) << "never ready";
        auto reply = pending.wait();
        hold.close_for_good();
        if (c.wait_fails) {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().kind, *c.wait_fails);
            continue;
        }
        ASSERT_TRUE(reply) << reply.error().cause.joined();
        EXPECT_EQ(reply->status(), c.status);
        EXPECT_LE(taken.bytes, c.taken_at_most);
        if (c.status != 200) continue;
        auto ended = reply->streamed();
        ASSERT_EQ(ended.has_value(), !c.body_fails);
        if (!c.body_fails) continue;
        EXPECT_EQ(ended.error().kind, *c.body_fails);
        if (c.refuse_past) {
            EXPECT_EQ(ended.error().cause.joined(), "error reading a body from connection: not what was wanted");
        }
    }
}

// A redirect's own body is never taken: only the final reply's.
TEST_F(BackgroundStream, OnlyTheFinalReplysBodyIsTaken) {
    RawHttpServer target([&](int conn) { (void)(put(conn, head(200, 5000)) && put(conn, body_bytes(0, 5000))); });
    RawHttpServer redirect([&](int conn) {
        (void)put(conn, "HTTP/1.1 302 Found\r\nLocation: " + target.base_url() + "/final\r\nContent-Length: 7\r\nConnection: close\r\n\r\nmoved!!");
    });
    Taken taken;
    auto pending = http_.start(Request("GET", redirect.base_url() + "/status"));
    pending.stream_in_background(taken.taker(), platform::kHeldBodyLimit);
    ASSERT_TRUE(ready_unless_watchdog(pending));
    auto reply = pending.wait();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status(), 200);
    EXPECT_TRUE(reply->streamed());
    EXPECT_EQ(taken.bytes, 5000u);
    EXPECT_TRUE(taken.in_order);
}

}  // namespace
}  // namespace lmr::api

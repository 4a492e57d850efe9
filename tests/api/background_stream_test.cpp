// A reply streamed in the background (the dashboard's health check): its
// body goes to its taker as it comes, whatever order the head and the body
// arrive in, the streams of a thread taking at most kStreamedPerTurn
// together in a turn of the transfers, and is never held: no memory of the
// room, no file. What its head settles (a status that is no success, a
// length past the limit, two lengths) is settled unread. A loop that waits
// on the transfers wakes for bytes that came and does not sleep only when a
// turn spent its share.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// What the taker was handed, piece by piece.
struct Taken {
    std::uint64_t bytes = 0;
    bool in_order = true;
    std::size_t largest_piece = 0;
    // Refuses the piece that would pass this many bytes, when set.
    std::optional<std::uint64_t> refuse_past;

    std::function<Step<void>(std::string_view)> taker() {
        return [this](std::string_view piece) -> Step<void> {
            if (refuse_past && bytes + piece.size() > *refuse_past) return std::unexpected(Cause("not what was wanted"));
            for (std::size_t i = 0; i < piece.size(); ++i) in_order &= piece[i] == body_byte(bytes + i);
            bytes += piece.size();
            largest_piece = std::max(largest_piece, piece.size());
            return {};
        };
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

// The most libcurl hands over at once: its receive buffer.
constexpr std::uint64_t kLargestPiece = 256 * 1024;

// Bytes taken by every stream of a test, by turn of the transfers.
struct TakenByTurn {
    std::map<std::uint64_t, std::uint64_t> bytes;
    std::uint64_t in(std::uint64_t turn) const {
        auto found = bytes.find(turn);
        return found == bytes.end() ? 0 : found->second;
    }
    std::uint64_t most() const {
        std::uint64_t most = 0;
        for (const auto& [turn, n] : bytes) most = std::max(most, n);
        return most;
    }
};

// Turns the transfers until every one of `pending` is ready, with a key
// waiting (a byte on a pipe, never read) when `key_waits`, else a watchdog
// that ends a wait nothing woke. Records each poll: the turn before it and
// how long it might sleep; the most the streams took in one wait, and the
// waits that ended without telling of the key (a wait ends before it polls
// when a transfer has finished: its caller handles that first).
struct Loop {
    std::vector<std::pair<std::uint64_t, int>> polls;
    std::uint64_t most_in_a_wait = 0;
    int key_unseen = 0;

    bool run(std::vector<PendingReply>& pending, const std::uint64_t& streamed, bool key_waits) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return false;
        if (key_waits) (void)!::write(pipe_fds[1], "k", 1);
        on_transfers_poll = [this](int sleep_ms) { polls.emplace_back(transfer_turns(), sleep_ms); };
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!done_changed.wait_for(lock, 30s, [&] { return done; })) (void)!::write(pipe_fds[1], "w", 1);
        });
        bool woke_by_watchdog = false;
        auto all_ready = [&] { return std::all_of(pending.begin(), pending.end(), [](PendingReply& p) { return p.ready(); }); };
        while (!all_ready()) {
            WaitFd fds[] = {WaitFd{pipe_fds[0], POLLIN, 0}};
            const std::uint64_t before = streamed;
            if (!wait_for_transfers(fds, std::chrono::hours(1))) break;
            most_in_a_wait = std::max(most_in_a_wait, streamed - before);
            if (key_waits) key_unseen += fds[0].revents == 0;
            if (!key_waits && fds[0].revents) {
                woke_by_watchdog = true;
                break;
            }
        }
        {
            std::lock_guard lock(mutex);
            done = true;
            done_changed.notify_all();
        }
        watchdog.join();
        on_transfers_poll = nullptr;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return !woke_by_watchdog;
    }

    // The polls that did not sleep although a turn before them left its
    // share unspent: a piece could have waited no longer than bytes come.
    int idle_polls(const TakenByTurn& taken) const {
        int idle = 0;
        for (const auto& [turn, sleep_ms] : polls) idle += sleep_ms == 0 && taken.in(turn) + kLargestPiece <= kStreamedPerTurn;
        return idle;
    }
};

// A taker for one of several streams: its own bytes in order, and every
// stream's bytes by turn.
struct SharedTaken {
    TakenByTurn by_turn;
    std::uint64_t streamed = 0;
    std::vector<std::unique_ptr<Taken>> each;

    std::function<Step<void>(std::string_view)> taker() {
        each.push_back(std::make_unique<Taken>());
        return [this, own = each.back()->taker()](std::string_view piece) -> Step<void> {
            by_turn.bytes[transfer_turns()] += piece.size();
            streamed += piece.size();
            return own(piece);
        };
    }
};

// However fast the services send, and however many at once, the streams
// take at most kStreamedPerTurn in a turn together, and a wait at most two
// turns' worth: a key that waits (by case) is seen by every wait but those
// a finished reply ends first, and the replies still come whole. A wait does not sleep only after a turn that
// spent its share.
TEST_F(BackgroundStream, ATurnTakesAtMostItsShare) {
    struct Case {
        const char* name;
        int transfers;
        std::uint64_t length;
        bool key_waits;
    };
    const Case cases[] = {
        {"one fast reply", 1, 16 * kMiB, false},
        {"eight fast replies", 8, 4 * kMiB, false},
        {"eight fast replies, a key waiting all along", 8, 4 * kMiB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<RawHttpServer>> servers;
        SharedTaken taken;
        std::vector<PendingReply> pending;
        for (int i = 0; i < c.transfers; ++i) {
            servers.push_back(std::make_unique<RawHttpServer>(
                [length = c.length](int conn) { (void)(put(conn, head(200, length)) && put(conn, body_bytes(0, length))); }));
            pending.push_back(http_.start(Request("GET", servers.back()->base_url() + "/status")));
            pending.back().stream_in_background(taken.taker(), platform::kHeldBodyLimit);
        }
        Loop loop;
        ASSERT_TRUE(loop.run(pending, taken.streamed, c.key_waits)) << "a piece waited for the next turn while the loop slept";
        for (std::size_t i = 0; i < pending.size(); ++i) {
            auto reply = pending[i].wait();
            ASSERT_TRUE(reply);
            EXPECT_TRUE(reply->streamed());
            EXPECT_EQ(taken.each[i]->bytes, c.length);
            EXPECT_TRUE(taken.each[i]->in_order);
            EXPECT_LE(taken.each[i]->largest_piece, kLargestPiece);
        }
        EXPECT_LE(taken.by_turn.most(), kStreamedPerTurn);
        EXPECT_LE(loop.most_in_a_wait, 2 * kStreamedPerTurn);
        EXPECT_LE(loop.key_unseen, c.transfers);
        EXPECT_EQ(loop.idle_polls(taken.by_turn), 0);
    }
}

// Replies that trickle in, each piece (larger than libcurl hands over at
// once) sent only once the client has read all before it, beside one that
// sends a little and then nothing for ever: every wait sleeps until bytes
// come, so the loop polls no more often than pieces come, and once the
// trickles are whole the one that never ends lets it sleep.
TEST_F(BackgroundStream, TricklesWakeTheLoopOnlyForTheirBytes) {
    constexpr int kTrickles = 4;
    constexpr std::uint64_t kPiece = 48 * 1024;
    constexpr int kPieces = 24;
    std::atomic<bool> done = false;
    Gate hold;
    auto read_all = [&](int conn) {
        while (!testing::peer_took_all(conn)) {
            if (done) return false;
            std::this_thread::yield();
        }
        return true;
    };
    std::vector<std::unique_ptr<RawHttpServer>> servers;
    SharedTaken taken;
    std::vector<PendingReply> trickles;
    for (int i = 0; i < kTrickles; ++i) {
        servers.push_back(std::make_unique<RawHttpServer>([&](int conn) {
            if (!put(conn, head(200, kPiece * kPieces))) return;
            for (int p = 0; p < kPieces; ++p) {
                if (!read_all(conn) || !put(conn, body_bytes(kPiece * p, kPiece))) return;
            }
        }));
        trickles.push_back(http_.start(Request("GET", servers.back()->base_url() + "/status")));
        trickles.back().stream_in_background(taken.taker(), platform::kHeldBodyLimit);
    }
    RawHttpServer never_ends([&](int conn) {
        if (put(conn, head(200, 10 * kMiB) + body_bytes(0, 4096))) (void)hold.pass();
    });
    // The servers stop waiting on the client however the test ends.
    struct Release {
        std::atomic<bool>& done;
        Gate& hold;
        ~Release() {
            done = true;
            hold.close_for_good();
        }
    } release{done, hold};
    Taken endless;
    auto endless_reply = http_.start(Request("GET", never_ends.base_url() + "/status"));
    endless_reply.stream_in_background(endless.taker(), platform::kHeldBodyLimit);

    Loop loop;
    EXPECT_TRUE(loop.run(trickles, taken.streamed, false)) << "never ready";
    done = true;
    for (std::size_t i = 0; i < trickles.size(); ++i) {
        auto reply = trickles[i].wait();
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->streamed());
        EXPECT_EQ(taken.each[i]->bytes, kPiece * kPieces);
        EXPECT_TRUE(taken.each[i]->in_order);
    }
    EXPECT_EQ(loop.idle_polls(taken.by_turn), 0);
    // Each piece wakes the loop once at most; connections, heads and the
    // requests' sending a few times each.
    EXPECT_LE(loop.polls.size(), static_cast<std::size_t>(kTrickles * kPieces + 8 * (kTrickles + 1)));

    // With only the endless reply under way, a wait sleeps: it is woken
    // here by a key already waiting.
    std::vector<int> sleeps;
    on_transfers_poll = [&](int sleep_ms) { sleeps.push_back(sleep_ms); };
    int key[2];
    ASSERT_EQ(::pipe(key), 0);
    (void)!::write(key[1], "k", 1);
    WaitFd fds[] = {WaitFd{key[0], POLLIN, 0}};
    EXPECT_TRUE(wait_for_transfers(fds, std::chrono::hours(1)));
    on_transfers_poll = nullptr;
    ::close(key[0]);
    ::close(key[1]);
    EXPECT_NE(fds[0].revents, 0);
    EXPECT_FALSE(endless_reply.ready());
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_GT(sleeps[0], 0) << "the endless reply made the loop spin";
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

// Asked to, a stream holds the start of a failure's body for the words of
// its error, whether it comes with the head or after it, and stops reading
// once it has that much; the taker gets none of it.
TEST_F(BackgroundStream, AFailuresBodyIsHeldForItsWordsWhenAsked) {
    constexpr std::uint64_t kWords = 64 * 1024;
    struct Case {
        const char* name;
        std::uint64_t length;
        bool with_head;
    };
    for (const Case& c : {Case{"a short body with its head", 4096, true}, Case{"a short body after its head", 4096, false},
                          Case{"a body far past what is held", 3 * kMiB, false}}) {
        SCOPED_TRACE(c.name);
        Gate body_goes;
        RawHttpServer server([&](int conn) {
            if (c.with_head) {
                (void)put(conn, head(500, c.length) + body_bytes(0, c.length));
                return;
            }
            if (!put(conn, head(500, c.length)) || !body_goes.pass()) return;
            (void)put(conn, body_bytes(0, c.length));
        });
        Taken taken;
        auto pending = http_.start(Request("GET", server.base_url() + "/status"));
        pending.stream_in_background(taken.taker(), kMiB, kWords);
        // The head is let through first; the body once the loop has turned.
        if (!c.with_head) {
            EXPECT_FALSE(pending.ready());
            std::vector<WaitFd> none;
            (void)wait_for_transfers(none, 20ms);
            body_goes.open_one();
        }
        EXPECT_TRUE(ready_unless_watchdog(pending)) << "never ready";
        auto reply = pending.wait();
        ASSERT_TRUE(reply) << reply.error().cause.joined();
        EXPECT_EQ(reply->status(), 500);
        EXPECT_EQ(reply->text(kWords), body_bytes(0, std::min(c.length, kWords)));
        EXPECT_EQ(taken.bytes, 0u);
        body_goes.close_for_good();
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

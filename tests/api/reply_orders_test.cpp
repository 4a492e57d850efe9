// Every reader of a reply body takes it to its end whatever order its bytes
// come in: the head alone and the body only once the reader waits for it, the
// head with the first body bytes, or the body a byte at a time. The body
// announces more than anything held whole, so the readers that may wait for
// it meet a body that waits for its reader. The orders are set by a gate the
// reader opens when it starts to wait, never by time.
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "api/http.hpp"
#include "api/reply_lines.hpp"
#include "api/reply_room.hpp"
#include "api/transfer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/limits.hpp"
#include "projects/archive_fetch.hpp"
#include "support/gate.hpp"
#include "support/peer_took_all.hpp"
#include "support/polled_reply.hpp"
#include "support/raw_http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lmr::api {
namespace {

using testing::ready_unless_watchdog;

using namespace std::chrono_literals;

constexpr std::uint64_t kLength = platform::kHeldBodyLimit + platform::kMiB;
constexpr std::size_t kLineLength = 1024;  // line feed included

// Byte `i` of the body: lines of letters, each ended by a line feed.
char body_byte(std::uint64_t i) { return (i + 1) % kLineLength == 0 ? '\n' : static_cast<char>('a' + i % 26); }

std::string body_bytes(std::uint64_t from, std::uint64_t count) {
    std::string bytes(count, '\0');
    for (std::uint64_t i = 0; i < count; ++i) bytes[i] = body_byte(from + i);
    return bytes;
}

// The server takes one pass of the gate before each piece it holds back; the
// reader opens it each time it starts to wait.
using testing::Gate;

enum class Order { HeadThenBody, Together, OneBytePieces };

std::string order_name(Order order) {
    switch (order) {
        case Order::HeadThenBody: return "the head, then the body once the reader waits";
        case Order::Together: return "the head with the first body bytes";
        case Order::OneBytePieces: return "the body a byte at a time, each once the reader waits";
    }
    return {};
}

// Sends the reply in `order`; counts the body bytes that went out.
testing::RawHttpServer::Answer ordered_reply(Order order, std::uint16_t status, Gate& gate, std::atomic<std::uint64_t>& sent) {
    return [order, status, &gate, &sent](int conn) {
        auto put = [&](std::string_view bytes) { return ::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); };
        const std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/plain\r\nContent-Length: " +
                                 std::to_string(kLength) + "\r\nConnection: close\r\n\r\n";
        if (order == Order::Together) {
            if (!put(head + body_bytes(0, 4096))) return;
            sent = 4096;
        } else {
            if (!put(head)) return;
        }
        if (order == Order::OneBytePieces) {
            for (std::uint64_t i = 0; i < 16; ++i) {
                if (!gate.pass() || !put(body_bytes(sent, 1))) return;
                ++sent;
            }
        }
        if (order != Order::Together && !gate.pass()) return;
        while (sent < kLength) {
            std::string piece = body_bytes(sent, std::min<std::uint64_t>(256 * 1024, kLength - sent));
            if (!put(piece)) return;
            sent += piece.size();
        }
    };
}

// What a reader made of the reply: how many bytes it took, whether each was
// the one sent there, and how it ended.
struct Outcome {
    std::uint64_t taken = 0;
    bool in_order = true;
    std::optional<HttpFailure::Kind> failure;

    void take(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) in_order &= bytes[i] == body_byte(taken + i);
        taken += bytes.size();
    }
};

struct ReaderCase {
    const char* reader;
    // Reads the reply at `url` with `http`.
    std::function<Outcome(const HttpClient& http, const std::string& url)> read;
    std::uint16_t status;
    std::uint64_t expect_taken;
    std::optional<HttpFailure::Kind> expect_failure;
};

Outcome failed(HttpFailure::Kind kind) {
    Outcome o;
    o.failure = kind;
    return o;
}

const std::vector<ReaderCase>& reader_cases() {
    static const std::vector<ReaderCase> cases = {
        {"a stream (lmr api printing, an attachment)",
         [](const HttpClient& http, const std::string& url) {
             auto reply = http.send(Request("GET", url));
             if (!reply) return failed(reply.error().kind);
             Outcome o;
             auto streamed = reply->stream(
                 [&](std::string_view piece) -> Step<void> {
                     o.take(piece);
                     return {};
                 },
                 platform::kDownloadLimit);
             if (!streamed) o.failure = streamed.error().kind;
             return o;
         },
         200, kLength, std::nullopt},
        {"a body held whole under its limit (a JSON reply): refused at its head",
         [](const HttpClient& http, const std::string& url) {
             auto reply = http.send(Request("GET", url));
             if (!reply) return failed(reply.error().kind);
             Outcome o;
             auto bytes = reply->bytes();
             if (!bytes) return failed(bytes.error().kind);
             o.take(*bytes);
             return o;
         },
         200, 0, HttpFailure::Kind::TooLarge},
        {"an error body cut at its limit",
         [](const HttpClient& http, const std::string& url) {
             auto reply = http.send(Request("GET", url));
             if (!reply) return failed(reply.error().kind);
             Outcome o;
             o.take(reply->text(kErrorBodyLimit));
             return o;
         },
         500, kErrorBodyLimit, std::nullopt},
        {"lines as they come (exec stream, build log)",
         [](const HttpClient& http, const std::string& url) {
             auto reply = http.send(Request("GET", url));
             if (!reply) return failed(reply.error().kind);
             Outcome o;
             auto read = read_stream_lines(
                 *reply,
                 [&](std::string_view line) -> Result<void> {
                     o.take(std::string(line) + (line.size() == kLineLength - 1 ? "\n" : ""));
                     return {};
                 },
                 "Failed to read");
             if (!read) o.failure = HttpFailure::Kind::Send;
             return o;
         },
         200, kLength, std::nullopt},
        {"a download to a file (a worker's source)",
         [](const HttpClient& http, const std::string& url) {
             MapEnv env;
             output::StringSink out;
             output::StringSink err;
             output::Console console{out, err, false, env};
             auto file = projects::fetch_source_archive(console, http, url, platform::kDownloadLimit, projects::ArchiveKind::Source);
             if (!file) return failed(HttpFailure::Kind::Send);
             Outcome o;
             std::ifstream in(file->path(), std::ios::binary);
             std::string piece(1 << 20, '\0');
             while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
                 o.take(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
             }
             return o;
         },
         200, kLength, std::nullopt},
    };
    return cases;
}

class ReplyOrders : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = ::getenv("TMPDIR")) saved_tmpdir_ = old;
        ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    }
    void TearDown() override {
        on_reader_waits = nullptr;
        if (saved_tmpdir_) {
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    testing::TempDir tmp_;
    std::optional<std::string> saved_tmpdir_;
};

TEST_F(ReplyOrders, EveryReaderTakesTheBodyInEveryOrder) {
    // A reader that is never woken ends at this limit instead of hanging the run.
    auto http = HttpClient::build(MapEnv{}, 60s);
    for (Order order : {Order::HeadThenBody, Order::Together, Order::OneBytePieces}) {
        for (const auto& c : reader_cases()) {
            SCOPED_TRACE(std::string(c.reader) + ", " + order_name(order));
            Gate gate;
            on_reader_waits = [&gate] { gate.open_one(); };
            std::atomic<std::uint64_t> sent = 0;
            Outcome outcome;
            {
                testing::RawHttpServer server(ordered_reply(order, c.status, gate, sent));
                outcome = c.read(http, server.base_url() + "/body");
                gate.close_for_good();
            }
            EXPECT_EQ(outcome.failure, c.expect_failure);
            EXPECT_EQ(outcome.taken, c.expect_taken);
            EXPECT_TRUE(outcome.in_order);
            if (c.expect_failure == HttpFailure::Kind::TooLarge) {
                EXPECT_LT(sent.load(), 16 * platform::kMiB) << "refused at its head, not read";
            }
        }
    }
}

// A loop over the requests under way (the dashboard's) is woken by a reply
// whose body begins to wait for its reader, as by one that finished: it is
// ready to be taken. The head and the first body bytes are in before the
// loop waits; a watchdog ends a wait that nothing woke.
TEST(ReplyReadiness, ABodyHeldForItsReaderWakesTheLoop) {
    Gate gate;
    std::atomic<bool> got_request = false;
    std::atomic<bool> sent = false;
    testing::RawHttpServer server([&](int conn) {
        got_request = true;
        if (!gate.pass()) return;
        const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLength) + "\r\n\r\n" + body_bytes(0, 4096);
        (void)!::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        sent = true;
        (void)gate.pass();  // the connection stays open until the test is done
    });
    auto http = HttpClient::build(MapEnv{});
    auto pending = http.start(Request("GET", server.base_url() + "/held"));
    while (!got_request) ASSERT_TRUE(wait_for_transfers({}, 10ms));
    gate.open_one();
    while (!sent) std::this_thread::yield();

    EXPECT_TRUE(ready_unless_watchdog(pending)) << "the wait slept past a reply that was ready";
    gate.close_for_good();
}

// A reply the caller polls for is read in the background: its body comes
// on as the transfers turn, whatever its size and pace, and never waits for
// its reader. 9 MiB of it come and the client takes them all, then the
// service stalls: the reply is not ready. Then, by case, the rest comes
// (ready, the whole body), the service closes a body of no length (ready,
// what came), or the body runs past the limit of one held whole (ready, and
// refused as too large, as a body read whole is).
TEST(ReplyReadiness, APolledReplyIsReadInTheBackgroundUntilItIsWhole) {
    constexpr std::uint64_t kFirst = 9 * platform::kMiB;
    enum class Then { Rest, Close, PastTheLimit };
    struct Case {
        const char* name;
        std::optional<std::uint64_t> length;
        Then then;
        std::optional<std::uint64_t> body;  // nothing: refused as too large
    };
    const Case cases[] = {
        {"the rest comes slowly", 20 * platform::kMiB, Then::Rest, 20 * platform::kMiB},
        {"no length, ended by the close", std::nullopt, Then::Close, kFirst},
        {"no length, past the limit", std::nullopt, Then::PastTheLimit, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate stalled;
        std::atomic<bool> taken = false;
        testing::RawHttpServer server([&](int conn) {
            const std::string head = "HTTP/1.1 200 OK\r\n" +
                                     (c.length ? "Content-Length: " + std::to_string(*c.length) + "\r\n" : std::string()) + "\r\n";
            const std::string first = head + body_bytes(0, kFirst);
            if (::send(conn, first.data(), first.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(first.size())) return;
            while (!testing::peer_took_all(conn) && !taken) std::this_thread::yield();
            taken = true;
            if (!stalled.pass() || c.then == Then::Close) return;
            const std::uint64_t total = c.then == Then::Rest ? *c.length : platform::kHeldBodyLimit + platform::kMiB;
            for (std::uint64_t at = kFirst; at < total;) {
                const std::string piece = body_bytes(at, std::min<std::uint64_t>(platform::kMiB, total - at));
                if (::send(conn, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) return;
                at += piece.size();
            }
            if (c.then == Then::PastTheLimit) (void)stalled.pass();  // the rest is never needed
        });
        auto http = HttpClient::build(MapEnv{});
        auto pending = http.start(Request("GET", server.base_url() + "/background"));
        // The client turns the transfers as a loop over the requests under
        // way does, until it has taken all that was sent.
        bool ready_early = false;
        while (!taken && !(ready_early = pending.ready())) ASSERT_TRUE(wait_for_transfers({}, 10ms));
        taken = true;
        EXPECT_FALSE(ready_early) << "ready with the body unfinished";
        EXPECT_FALSE(pending.ready());
        stalled.open_one();
        EXPECT_TRUE(ready_unless_watchdog(pending)) << "the body never came whole";
        auto reply = pending.wait();
        ASSERT_TRUE(reply);
        auto body = reply->bytes();
        if (c.body) {
            ASSERT_TRUE(body) << body.error().cause.text();
            EXPECT_EQ(body->size(), *c.body);
            EXPECT_TRUE(*body == body_bytes(0, *c.body)) << "the body as sent";
        } else {
            ASSERT_FALSE(body);
            EXPECT_EQ(body.error().kind, HttpFailure::Kind::TooLarge);
        }
        stalled.close_for_good();
    }
}

// A polled body that finds no room in memory (others hold it all) goes on
// into a file of its own as it comes, never waiting for room: the file has
// no name in TMPDIR, and the room counts it. Half the body comes and the
// service pauses: not ready. Then, by case, the rest comes and the reply is
// read once ready, or a reader asks for the body before it is whole (read
// whole, or streamed): the file's part is read back and the rest follows.
// Either way the body is as sent, and its file is gone after.
TEST(ReplyReadiness, APolledBodyThatFindsNoRoomGoesOnIntoAFileAndComesWhole) {
    constexpr std::uint64_t kBody = 4 * platform::kMiB;
    constexpr std::uint64_t kFirst = kBody / 2;
    enum class Reader { OnceReady, WholeBeforeItIsWhole, StreamedBeforeItIsWhole };
    const std::pair<Reader, const char*> cases[] = {
        {Reader::OnceReady, "read once ready"},
        {Reader::WholeBeforeItIsWhole, "read whole before it is whole"},
        {Reader::StreamedBeforeItIsWhole, "streamed before it is whole"},
    };
    for (const auto& [reader, name] : cases) {
        SCOPED_TRACE(name);
        testing::TempDir temp;
        testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
        ReplyRoom& room = background_room();
        ASSERT_EQ(room.held(), 0u);
        ASSERT_EQ(room.files(), 0u);
        // Others hold all the memory a large body could take.
        auto others = room.take(RoomWant{1, 0, ReplyRoom::kLargePool});
        ASSERT_TRUE(others);
        Gate rest;
        std::atomic<bool> first_taken = false;
        testing::RawHttpServer server([&](int conn) {
            const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n" + body_bytes(0, kFirst);
            if (::send(conn, first.data(), first.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(first.size())) return;
            while (!testing::peer_took_all(conn)) std::this_thread::yield();
            first_taken = true;
            if (!rest.pass()) return;
            const std::string second = body_bytes(kFirst, kBody - kFirst);
            (void)!::send(conn, second.data(), second.size(), MSG_NOSIGNAL);
        });
        auto http = HttpClient::build(MapEnv{});
        auto pending = http.start(Request("GET", server.base_url() + "/no-room"));
        while (!first_taken || room.on_disk() < kFirst) {
            ASSERT_FALSE(pending.ready());
            ASSERT_TRUE(wait_for_transfers({}, 10ms));
        }
        EXPECT_FALSE(pending.ready()) << "half the body";
        EXPECT_EQ(room.files(), 1u);
        EXPECT_EQ(room.on_disk(), kFirst);
        EXPECT_EQ(room.held(), others->charge.total()) << "no memory taken for it";
        EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "the file has no name";

        std::string body;
        if (reader == Reader::OnceReady) {
            rest.open_one();
            EXPECT_TRUE(ready_unless_watchdog(pending)) << "the body never came whole";
            EXPECT_EQ(room.on_disk(), kBody) << "the rest went on into the file";
        } else {
            // The rest comes once the reader waits for it.
            on_reader_waits = [&] { rest.open_one(); };
        }
        auto reply = pending.wait();
        ASSERT_TRUE(reply);
        if (reader == Reader::StreamedBeforeItIsWhole) {
            auto streamed = reply->stream([&](std::string_view piece) -> Step<void> {
                body.append(piece);
                return {};
            }, kBody);
            ASSERT_TRUE(streamed) << streamed.error().cause.text();
        } else {
            auto whole = reply->bytes();
            ASSERT_TRUE(whole) << whole.error().cause.text();
            body = std::move(*whole);
        }
        on_reader_waits = nullptr;
        EXPECT_EQ(body.size(), kBody);
        EXPECT_TRUE(body == body_bytes(0, kBody)) << "the body as sent";
        EXPECT_EQ(room.files(), 0u) << "its file is gone";
        EXPECT_EQ(room.on_disk(), 0u);
        EXPECT_EQ(room.held(), others->charge.total()) << "the reader's memory is its own";
        rest.close_for_good();
        room.give_back(others->charge);
    }
}

// A service may refuse an upload before it has read it all, then close the
// connection, which resets it. Its reply comes in while the body is still
// going out: here at the moment libcurl asks for the next piece, after its
// own look at the connection, so that sending the piece would meet the
// reset first. The reply that came is what the caller gets.
TEST(EarlyReply, AnUploadRefusedBeforeItIsAllSentGetsItsReply) {
    int port = 0;
    const int listener = testing::open_loopback_listener(1, port);
    Gate asking;
    Gate replied;
    std::thread service([&] {
        const int conn = ::accept(listener, nullptr, nullptr);
        std::string head;
        char byte = 0;
        while (!head.ends_with("\r\n\r\n") && ::read(conn, &byte, 1) == 1) head.push_back(byte);
        // The reply waits until libcurl asks for the next piece.
        if (!asking.pass()) {
            ::close(conn);
            return;
        }
        const std::string body = R"({"message":"no room"})";
        const std::string reply = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)!::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
        // Once the client has the reply, close with the body unread: a reset.
        for (int unacked = 1; ::ioctl(conn, SIOCOUTQ, &unacked) == 0 && unacked > 0;) std::this_thread::yield();
        linger reset{1, 0};
        ::setsockopt(conn, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(conn);
        replied.open_one();
    });

    on_body_piece = [&](const std::string&, const BodyPiece& piece) {
        // By the second piece the request head is out; the reply comes now.
        if (piece.number != 2) return true;
        asking.open_one();
        (void)replied.pass();
        return true;
    };
    const std::string upload(8 * platform::kMiB, 'u');
    Request request("POST", "http://127.0.0.1:" + std::to_string(port) + "/v1/file_uploads");
    request.form({FormPart{"file", upload, "big.bin", "application/octet-stream"}});
    auto reply = HttpClient::build(MapEnv{}).send(std::move(request));
    on_body_piece = nullptr;
    asking.close_for_good();
    replied.close_for_good();
    service.join();
    ::close(listener);

    ASSERT_TRUE(reply) << reply.error().cause.text() << ": " << reply.error().cause.chain().back();
    EXPECT_EQ(reply->status(), 500);
    EXPECT_EQ(reply->bytes().value_or("?"), R"({"message":"no room"})");
}

// A streamed line is measured whole: one whose end comes in the very piece
// that takes it past the limit is refused like one that never ends.
TEST(StreamLines, ALineLongerThanItsLimitIsRefusedWhereverItEnds) {
    struct Case {
        const char* what;
        std::string body;
        bool refused;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a line at the limit", "0123456789\nab", false, {"0123456789", "ab"}},
        {"a line past the limit, ended in its one piece", "ok\n0123456789A\n", true, {"ok"}},
        {"an unfinished line past the limit", "ok\n0123456789A", true, {"ok"}},
    };
    auto http = HttpClient::build(MapEnv{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + c.body);
        auto reply = http.send(Request("GET", server.base_url() + "/lines"));
        ASSERT_TRUE(reply);
        std::vector<std::string> lines;
        auto read = read_stream_lines(
            *reply,
            [&](std::string_view line) -> Result<void> {
                lines.emplace_back(line);
                return {};
            },
            "Failed to read build stream", 10);
        EXPECT_EQ(!read, c.refused);
        if (!read) {
            EXPECT_EQ(read.error().message(), "Failed to read build stream");
            EXPECT_EQ(read.error().cause().chain(), platform::size_limit_cause(10).chain());
            EXPECT_EQ(read.error().hint(), "A line of the stream is " + platform::size_limit_cause(10).text() + ".");
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// A sink that refuses the very first piece, which comes as a body held for
// its reader is resumed, ends the stream with its own cause.
TEST(StreamSink, ASinkThatRefusesTheFirstPieceEndsTheStreamWithItsCause) {
    Gate gate;
    testing::RawHttpServer server([&](int conn) {
        const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLength) + "\r\n\r\n" + body_bytes(0, 4096);
        (void)!::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        (void)gate.pass();
    });
    auto http = HttpClient::build(MapEnv{});
    auto pending = http.start(Request("GET", server.base_url() + "/held"));
    ASSERT_TRUE(ready_unless_watchdog(pending));
    auto reply = pending.wait();
    ASSERT_TRUE(reply);
    auto streamed = reply->stream([](std::string_view) -> Step<void> { return std::unexpected(Cause("disk full")); },
                                  platform::kDownloadLimit);
    gate.close_for_good();
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().kind, HttpFailure::Kind::Send);
    EXPECT_EQ(streamed.error().cause.text(), "disk full");
}

// A body that ends before the length its head announced is a failure for
// every reader, never a success with what came: a length just short of the
// body's, and the largest one a reply may announce.
TEST(ShortBody, EveryReaderFailsABodyThatEndsBeforeItsLength) {
    struct Reader {
        const char* what;
        // The reader's failure message, or nothing when it took the body as whole.
        std::function<std::optional<std::string>(Response&, const HttpClient&, const std::string& url)> read;
    };
    auto streamed = [](Response& reply, const HttpClient&, const std::string&) -> std::optional<std::string> {
        auto read = reply.stream([](std::string_view) -> Step<void> { return {}; }, platform::kDownloadLimit);
        if (read) return std::nullopt;
        return read.error().cause.text();
    };
    const std::vector<Reader> readers = {
        {"a stream", streamed},
        {"a body held whole",
         [](Response& reply, const HttpClient&, const std::string&) -> std::optional<std::string> {
             auto read = reply.bytes();
             if (read) return std::nullopt;
             return read.error().cause.text();
         }},
        {"lines as they come",
         [](Response& reply, const HttpClient&, const std::string&) -> std::optional<std::string> {
             auto read = read_stream_lines(reply, [](std::string_view) -> Result<void> { return {}; }, "Failed to read exec stream");
             if (read) return std::nullopt;
             return read.error().message();
         }},
        {"a download to a file",
         [](Response&, const HttpClient& http, const std::string& url) -> std::optional<std::string> {
             MapEnv env;
             output::StringSink out;
             output::StringSink err;
             output::Console console{out, err, false, env};
             auto file = projects::fetch_source_archive(console, http, url, platform::kDownloadLimit, projects::ArchiveKind::Source);
             if (file) return std::nullopt;
             return file.error().message();
         }},
    };
    const std::string body = R"({"a":1})";
    auto http = HttpClient::build(MapEnv{});
    for (const std::string& length : {std::to_string(body.size() + 1), std::string("9223372036854775807")}) {
        for (const auto& reader : readers) {
            SCOPED_TRACE(std::string(reader.what) + ", Content-Length " + length);
            testing::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + length +
                                          "\r\nConnection: close\r\n\r\n" + body);
            const std::string url = server.base_url() + "/short";
            std::optional<Response> reply;
            if (std::string_view(reader.what) != "a download to a file") {
                auto sent = http.send(Request("GET", url));
                ASSERT_TRUE(sent);
                reply = std::move(*sent);
            }
            auto failure = reader.read(*reply, http, url);
            ASSERT_TRUE(failure) << "a short body was taken as whole";
            if (std::string_view(reader.what) == "lines as they come") {
                EXPECT_EQ(*failure, "Failed to read exec stream");
            }
            if (std::string_view(reader.what) == "a download to a file") {
                // The largest length is refused before the body is read.
                EXPECT_EQ(*failure, length.size() > 3 ? "Source archive exceeds the 512 MiB download limit." : "Failed to read source download");
            }
        }
    }
}

}  // namespace
}  // namespace lmr::api

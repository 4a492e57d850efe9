// A server on 127.0.0.1 that takes any number of connections on one thread
// and answers each request as its script says, or never: a held request
// keeps its connection, unanswered, until the test releases it. That is a
// service whose backend hangs behind a proxy that keeps connections open.
// It counts the connections open and the requests held, now and at their
// most, so a test sees what a client keeps open against it. A held request
// may be answered in pieces, each when the test says, and the server never
// blocks on a client that reads slowly: what a socket does not take at once
// is written as it drains.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/peer_took_all.hpp"
#include "support/raw_http_server.hpp"

namespace lmr::testing {

class HoldingHttpServer {
public:
    struct Request {
        std::string path;  // without the query
        std::string body;
    };
    // The whole HTTP/1.1 reply to a request, or nothing to hold it. Called
    // on the server's thread, one request at a time.
    using Script = std::function<std::optional<std::string>(const Request&)>;

    // A reply with a JSON body. The connection stays open for the next
    // request, unless `close`: then the reply says so and the server closes
    // it, so that the client never reuses it.
    static std::string json_reply(std::string_view body, int status = 200, bool close = false) {
        return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
               (close ? "Connection: close\r\n" : "") + "\r\n" + std::string(body);
    }

    // `first_piece`, when given, says what a request the script holds gets
    // at once, as its first piece: the request stays held for the rest.
    explicit HoldingHttpServer(Script script, Script first_piece = {}) : script_(std::move(script)), first_piece_(std::move(first_piece)) {
        listener_ = open_loopback_listener(4096, port_);
        ::fcntl(listener_, F_SETFL, O_NONBLOCK);
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }
    HoldingHttpServer(const HoldingHttpServer&) = delete;
    HoldingHttpServer& operator=(const HoldingHttpServer&) = delete;

    ~HoldingHttpServer() {
        stopping_ = true;
        wake();
        thread_.join();
        for (const auto& c : connections_) ::close(c->fd);
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // What a released reply is: whole (End), a piece with more to come by
    // later releases (More: the request stays held), or whole once the
    // server closes the connection after it (Close).
    enum class Then { End, More, Close };

    // Sends each held request what `answer` gives for it; how many.
    std::size_t release(const Script& answer, Then then = Then::End) { return send_held(answer, then, false); }

    // Sends the first piece of each held request that has had none yet,
    // as `first` gives it; the request stays held for the rest. How many.
    std::size_t start(const Script& first) { return send_held(first, Then::More, true); }

    // Whether the client has read every byte sent on every connection.
    bool all_taken() const {
        std::lock_guard lock(mutex_);
        return std::all_of(connections_.begin(), connections_.end(), [](const auto& c) { return taken(*c); });
    }

    // The connections on which the client has read every byte sent.
    std::size_t connections_taken() const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return taken(*c); }));
    }

    // Cuts every connection, as a service that goes away: for a watchdog
    // that must end a client's wait on a reply that will not come.
    void cut_all() {
        std::lock_guard lock(mutex_);
        for (const auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
    }

    // Every request received, in order of arrival.
    std::vector<Request> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    std::size_t most_held() const {
        std::lock_guard lock(mutex_);
        return most_held_;
    }
    std::size_t connections() const {
        std::lock_guard lock(mutex_);
        return connections_.size();
    }
    std::size_t most_connections() const {
        std::lock_guard lock(mutex_);
        return most_connections_;
    }

private:
    struct Connection {
        int fd = -1;
        std::string pending;
        std::optional<Request> held;
        // Pieces of the held request's reply sent so far.
        std::size_t pieces = 0;
        bool closing = false;
        // Reply bytes to write, of which `sent` went out.
        std::string out;
        std::size_t sent = 0;
        bool ended = false;
    };

    void wake() { (void)!::write(wake_[1], "x", 1); }

    // What release and start send, to every held request or only to those
    // that have had no piece yet.
    std::size_t send_held(const Script& answer, Then then, bool only_unstarted) {
        std::size_t answered = 0;
        {
            std::lock_guard lock(mutex_);
            for (const auto& c : connections_) {
                if (!c->held || (only_unstarted && c->pieces > 0)) continue;
                auto reply = answer(*c->held);
                if (!reply) continue;
                ++answered;
                ++c->pieces;
                if (then != Then::More) {
                    c->held.reset();
                    --held_;
                }
                c->closing = c->closing || then == Then::Close;
                c->out.append(*reply);
                flush(*c);
            }
        }
        wake();
        return answered;
    }

    static bool taken(const Connection& c) { return c.sent == c.out.size() && peer_took_all(c.fd); }

    // Writes what the socket takes now.
    static void flush(Connection& c) {
        while (c.sent < c.out.size()) {
            ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno != EAGAIN) c.ended = true;
                return;
            }
        }
        c.out.clear();
        c.sent = 0;
    }

    static Request parse(const std::string& text) {
        Request request;
        const auto first = text.find(' ');
        const auto second = text.find(' ', first + 1);
        request.path = text.substr(first + 1, second - first - 1);
        request.path = request.path.substr(0, request.path.find('?'));
        request.body = text.substr(text.find("\r\n\r\n") + 4);
        return request;
    }

    // Answers the requests that have come whole on `c`, up to one it holds.
    void take_requests(Connection& c) {
        while (!c.held && !c.closing) {
            auto text = take_raw_request(c.pending);
            if (!text) return;
            Request request = parse(*text);
            received_.push_back(request);
            auto reply = script_(request);
            if (!reply) {
                c.pieces = 0;
                if (first_piece_) {
                    if (auto piece = first_piece_(request)) {
                        c.out.append(*piece);
                        c.pieces = 1;
                    }
                }
                c.held = std::move(request);
                most_held_ = std::max(most_held_, ++held_);
                return;
            }
            c.out.append(*reply);
            c.closing = reply->find("\r\nConnection: close\r\n") != std::string::npos;
        }
    }

    void drop(std::size_t i) {
        if (connections_[i]->held) --held_;
        ::close(connections_[i]->fd);
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
    }

    void serve() {
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign({pollfd{wake_[0], POLLIN, 0}, pollfd{listener_, POLLIN, 0}});
            {
                std::lock_guard lock(mutex_);
                for (const auto& c : connections_) {
                    fds.push_back(pollfd{c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            if (fds[0].revents != 0) {
                char drained[64];
                (void)!::read(wake_[0], drained, sizeof drained);
                if (stopping_) return;
            }
            std::lock_guard lock(mutex_);
            if (fds[1].revents != 0) {
                for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                    auto c = std::make_unique<Connection>();
                    c->fd = fd;
                    connections_.push_back(std::move(c));
                    most_connections_ = std::max(most_connections_, connections_.size());
                }
            }
            // Only this thread adds or drops connections: those polled are
            // still there, at the same places or later ones.
            for (std::size_t f = 2; f < fds.size(); ++f) {
                if (fds[f].revents == 0) continue;
                auto at = std::find_if(connections_.begin(), connections_.end(), [&](const auto& c) { return c->fd == fds[f].fd; });
                Connection& c = **at;
                char buf[65536];
                ssize_t n;
                while ((n = ::read(c.fd, buf, sizeof buf)) > 0) c.pending.append(buf, static_cast<std::size_t>(n));
                c.ended = c.ended || n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
                take_requests(c);
            }
            // Replies go out as their sockets take them; a connection ends
            // once its client closed it, or once the reply that closes it is out.
            for (std::size_t i = connections_.size(); i-- > 0;) {
                Connection& c = *connections_[i];
                flush(c);
                if (c.ended || (c.closing && c.out.empty())) drop(i);
            }
        }
    }

    Script script_;
    Script first_piece_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Request> received_;
    std::size_t held_ = 0;
    std::size_t most_held_ = 0;
    std::size_t most_connections_ = 0;
};

}  // namespace lmr::testing

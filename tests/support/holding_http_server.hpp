// A server on 127.0.0.1 that takes any number of connections on one thread
// and answers each request as its script says, or never: a held request
// keeps its connection, unanswered, until the test releases it. That is a
// service whose backend hangs behind a proxy that keeps connections open.
// It counts the connections open and the requests held, now and at their
// most, so a test sees what a client keeps open against it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

    explicit HoldingHttpServer(Script script) : script_(std::move(script)) {
        listener_ = open_loopback_listener(4096, port_);
        ::fcntl(listener_, F_SETFL, O_NONBLOCK);
        if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }
    HoldingHttpServer(const HoldingHttpServer&) = delete;
    HoldingHttpServer& operator=(const HoldingHttpServer&) = delete;

    ~HoldingHttpServer() {
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
        for (const auto& c : connections_) ::close(c->fd);
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Answers each held request that `answer` gives a reply for; how many.
    std::size_t release(const Script& answer) {
        std::lock_guard lock(mutex_);
        std::size_t answered = 0;
        for (const auto& c : connections_) {
            if (!c->held) continue;
            auto reply = answer(*c->held);
            if (!reply) continue;
            c->held.reset();
            --held_;
            ++answered;
            write_all(c->fd, *reply);
        }
        return answered;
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
        bool closing = false;
    };

    static void write_all(int fd, std::string_view text) {
        while (!text.empty()) {
            ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (n > 0) {
                text.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd out{fd, POLLOUT, 0};
                ::poll(&out, 1, 1000);
            } else {
                return;
            }
        }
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
                c.held = std::move(request);
                most_held_ = std::max(most_held_, ++held_);
                return;
            }
            write_all(c.fd, *reply);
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
                for (const auto& c : connections_) fds.push_back(pollfd{c->fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            if (fds[0].revents != 0) return;
            std::lock_guard lock(mutex_);
            if (fds[1].revents != 0) {
                for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                    connections_.push_back(std::make_unique<Connection>(Connection{fd, {}, {}, false}));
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
                const bool ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
                take_requests(c);
                if (ended || c.closing) drop(static_cast<std::size_t>(at - connections_.begin()));
            }
        }
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Request> received_;
    std::size_t held_ = 0;
    std::size_t most_held_ = 0;
    std::size_t most_connections_ = 0;
};

}  // namespace lmr::testing

// A server on 127.0.0.1 that answers its first requests, in the order they
// come, with the replies it was given, keeping each connection open for
// more; every later request is read whole and its connection then closed
// without a reply. That is a service that takes a request on a kept-alive
// connection and drops it: the client cannot tell whether it was carried out.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/raw_http_server.hpp"

namespace lmr::testing {

class DroppingHttpServer {
public:
    // A request as it came off the wire, and the connection it came on
    // (0 for the first connection accepted, 1 for the next...).
    struct Received {
        int connection = 0;
        std::string text;

        std::string body() const { return text.substr(text.find("\r\n\r\n") + 4); }
    };

    // A 200 reply with a JSON body that leaves the connection open.
    static std::string json_reply(std::string_view body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               std::string(body);
    }

    explicit DroppingHttpServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        listener_ = open_loopback_listener(16, port_);
        acceptor_ = std::thread([this] { accept_all(); });
    }
    DroppingHttpServer(const DroppingHttpServer&) = delete;
    DroppingHttpServer& operator=(const DroppingHttpServer&) = delete;

    ~DroppingHttpServer() {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : handlers_) t.join();
        for (int fd : connections_) ::close(fd);
        ::close(listener_);
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Every request read so far. A request is recorded before it is answered
    // or dropped, so once the client has its outcome the request is here.
    std::vector<Received> requests() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void accept_all() {
        for (;;) {
            int conn = ::accept(listener_, nullptr, nullptr);
            if (conn < 0) return;
            std::lock_guard lock(mutex_);
            int index = static_cast<int>(connections_.size());
            connections_.push_back(conn);
            handlers_.emplace_back([this, conn, index] { serve(conn, index); });
        }
    }

    void serve(int conn, int index) {
        std::string pending;
        for (;;) {
            auto request = read_raw_request(conn, pending);
            if (!request) return;
            std::string reply;
            {
                std::lock_guard lock(mutex_);
                received_.push_back({index, std::move(*request)});
                if (answered_ < replies_.size()) reply = replies_[answered_++];
            }
            if (reply.empty()) {
                ::shutdown(conn, SHUT_RDWR);
                return;
            }
            (void)::write(conn, reply.data(), reply.size());
        }
    }

    std::vector<std::string> replies_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::size_t answered_ = 0;
    std::vector<int> connections_;
    std::vector<std::thread> handlers_;
    std::vector<Received> received_;
};

}  // namespace lmr::testing

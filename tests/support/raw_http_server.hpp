// A one-request HTTP server on 127.0.0.1 that keeps the request exactly as it
// came off the wire: for what the fake service's library hides (the body of
// a GET, methods outside the standard set, header values as sent).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace lmr::testing {

// Takes one whole request (its head, then a body of the length the head
// gives) from the front of `pending`; nothing while it has not all come.
inline std::optional<std::string> take_raw_request(std::string& pending) {
    std::size_t end = pending.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    std::size_t length = 0;
    std::size_t at = pending.find("ontent-Length: ");
    if (at == std::string::npos) at = pending.find("ontent-length: ");
    if (at != std::string::npos && at < end) length = std::stoul(pending.substr(at + 15));
    const std::size_t need = end + 4 + length;
    if (pending.size() < need) return std::nullopt;
    std::string request = pending.substr(0, need);
    pending.erase(0, need);
    return request;
}

// Reads one request from `conn`, starting with the bytes already in
// `pending`; what follows it stays in `pending`. Nothing when the peer
// closes first.
inline std::optional<std::string> read_raw_request(int conn, std::string& pending) {
    char buf[4096];
    for (;;) {
        if (auto request = take_raw_request(pending)) return request;
        ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

// A listening socket on 127.0.0.1 at a port the kernel picks, given in `port`.
inline int open_loopback_listener(int backlog, int& port) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, backlog);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return listener;
}

class RawHttpServer {
public:
    // Writes the answer to the first request on its connection.
    using Answer = std::function<void(int conn)>;

    // Answers the first request with `reply` (a whole HTTP/1.1 response).
    explicit RawHttpServer(std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                               "Connection: close\r\n\r\n{}")
        : RawHttpServer(Answer([reply = std::move(reply)](int conn) { (void)!::write(conn, reply.data(), reply.size()); })) {}
    explicit RawHttpServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = open_loopback_listener(1, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawHttpServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The request head and body as received; waits for the request and
    // its answer.
    std::string request() { return received_.get_future().get(); }

private:
    void serve() {
        int conn = ::accept(listener_, nullptr, nullptr);
        if (conn < 0) {
            received_.set_value("");
            return;
        }
        std::string text;
        auto request = read_raw_request(conn, text);
        answer_(conn);
        ::close(conn);
        received_.set_value(request ? std::move(*request) : std::move(text));
    }

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::promise<std::string> received_;
};

}  // namespace lmr::testing

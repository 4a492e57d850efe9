// A front on 127.0.0.1 that passes every connection through to a service,
// but for the Nth request to one path, whose head it reads and then answers
// badly: it ends its side of the connection (FIN) before any reply, after
// part of a status line or after a whole early reply, going on reading what
// comes, or it resets the connection. When it misbehaves is the test's to
// say (misbehave_now, from a seam of the client), so each order is set by a
// gate, never by time. It may also misbehave on a connection before any of
// the request has come (misbehave_on_connection_from, with the client's port).

#pragma once

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/gate.hpp"
#include "support/raw_http_server.hpp"

namespace lmr::testing {

enum class Misbehaviour { FinBeforeReply, FinAfterPartOfStatusLine, FinAfterWholeEarlyReply, Reset };

inline const char* misbehaviour_name(Misbehaviour how) {
    switch (how) {
        case Misbehaviour::FinBeforeReply: return "FIN before any reply";
        case Misbehaviour::FinAfterPartOfStatusLine: return "FIN after part of a status line";
        case Misbehaviour::FinAfterWholeEarlyReply: return "FIN after a whole early reply";
        case Misbehaviour::Reset: return "a reset";
    }
    return "";
}

// The early reply's body: a refusal the service explains.
inline constexpr char kEarlyReplyBody[] = R"({"message":"too large"})";

class MisbehavingFront {
public:
    MisbehavingFront(int backend_port, std::string path, int nth, Misbehaviour how)
        : backend_port_(backend_port), path_(std::move(path)), nth_(nth), how_(how) {
        listener_ = open_loopback_listener(64, port_);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~MisbehavingFront() {
        std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        go_.close_for_good();
        thread_.join();
        for (auto& t : connections_) t.join();
        ::close(listener_);
        ::close(stop_);
    }
    MisbehavingFront(const MisbehavingFront&) = delete;
    MisbehavingFront& operator=(const MisbehavingFront&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Whether the request to misbehave on has come (its head read).
    bool head_read() const { return head_read_; }
    // Lets the front misbehave, and returns once what it did has reached the
    // client's side of the connection (its bytes and its FIN acknowledged,
    // or its reset sent).
    void misbehave_now() {
        go_.open_one();
        (void)done_.pass();
    }
    // Misbehaves at once on the connection from the client's `port`, before
    // reading anything of it, and returns as misbehave_now does.
    void misbehave_on_connection_from(int port) {
        {
            std::unique_lock lock(mutex_);
            registered_.wait(lock, [&] { return waking_.contains(port); });
            std::uint64_t one = 1;
            (void)!::write(waking_[port], &one, sizeof one);
        }
        misbehave_now();
    }
    // Whether it misbehaved at all.
    bool misbehaved() const { return misbehaved_; }

private:
    void accept_loop() {
        for (;;) {
            pollfd fds[] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, conn] { serve(conn); });
        }
    }

    enum class Head : std::uint8_t { Read, Gone, Woken };

    // Reads until the end of the first request's head; Gone if the peer
    // ends first or the front stops, Woken if told to misbehave before.
    Head read_head(int conn, int wake, std::string& bytes) {
        char buf[4096];
        while (bytes.find("\r\n\r\n") == std::string::npos) {
            pollfd fds[] = {{conn, POLLIN, 0}, {stop_, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0 || fds[1].revents) return Head::Gone;
            if (fds[2].revents) return Head::Woken;
            const ssize_t n = ::read(conn, buf, sizeof buf);
            if (n <= 0) return Head::Gone;
            bytes.append(buf, static_cast<std::size_t>(n));
        }
        return Head::Read;
    }

    static int peer_port(int conn) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(conn, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
        return ntohs(peer.sin_port);
    }

    void serve(int conn) {
        const int port = peer_port(conn);
        const int wake = ::eventfd(0, EFD_CLOEXEC);
        {
            std::lock_guard lock(mutex_);
            waking_[port] = wake;
        }
        registered_.notify_all();
        std::string bytes;
        const Head head = read_head(conn, wake, bytes);
        {
            std::lock_guard lock(mutex_);
            waking_.erase(port);
        }
        ::close(wake);
        if (head == Head::Woken) {
            misbehave(conn);
            return;
        }
        if (head == Head::Gone) {
            ::close(conn);
            return;
        }
        const auto first_space = bytes.find(' ');
        const auto second_space = bytes.find_first_of(" ?", first_space + 1);
        const std::string target = bytes.substr(first_space + 1, second_space - first_space - 1);
        if (target == path_ && ++seen_ == nth_) {
            misbehave(conn);
        } else {
            relay(conn, bytes);
        }
    }

    void misbehave(int conn) {
        head_read_ = true;
        if (!go_.pass()) {
            ::close(conn);
            return;
        }
        misbehaved_ = true;
        auto put = [&](std::string_view text) { (void)!::send(conn, text.data(), text.size(), MSG_NOSIGNAL); };
        switch (how_) {
            case Misbehaviour::FinBeforeReply: break;
            case Misbehaviour::FinAfterPartOfStatusLine: put("HTTP/1.1 413 Payload Too Large\r\n"); break;
            case Misbehaviour::FinAfterWholeEarlyReply:
                put("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(sizeof kEarlyReplyBody - 1) + "\r\n\r\n" + kEarlyReplyBody);
                break;
            case Misbehaviour::Reset: {
                linger reset{1, 0};
                ::setsockopt(conn, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(conn);
                done_.open_one();
                return;
            }
        }
        ::shutdown(conn, SHUT_WR);
        // Delivered once every byte and the FIN are acknowledged.
        for (;;) {
            int unacked = 0;
            tcp_info info{};
            socklen_t length = sizeof info;
            if (::ioctl(conn, SIOCOUTQ, &unacked) != 0 || ::getsockopt(conn, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) break;
            if (unacked == 0 && info.tcpi_state != TCP_FIN_WAIT1) break;
            std::this_thread::yield();
        }
        done_.open_one();
        // The service goes on reading until the client lets go.
        drain(conn);
        ::close(conn);
    }

    void drain(int conn) {
        char buf[65536];
        for (;;) {
            pollfd fds[] = {{conn, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
            if (::read(conn, buf, sizeof buf) <= 0) return;
        }
    }

    // Passes the connection through to the service both ways until both
    // ends are done.
    void relay(int conn, const std::string& head) {
        const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(backend_port_));
        if (::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::send(backend, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
            ::close(backend);
            ::close(conn);
            return;
        }
        bool client_open = true;
        bool backend_open = true;
        char buf[65536];
        while (client_open || backend_open) {
            pollfd fds[] = {{client_open ? conn : -1, POLLIN, 0}, {backend_open ? backend : -1, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0 || fds[2].revents) break;
            for (int side = 0; side < 2; ++side) {
                if (!fds[side].revents) continue;
                const int from = side == 0 ? conn : backend;
                const int to = side == 0 ? backend : conn;
                const ssize_t n = ::read(from, buf, sizeof buf);
                if (n <= 0 || ::send(to, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
                    ::shutdown(to, SHUT_WR);
                    (side == 0 ? client_open : backend_open) = false;
                }
            }
        }
        ::close(backend);
        ::close(conn);
    }

    int backend_port_;
    std::string path_;
    int nth_;
    Misbehaviour how_;
    int listener_ = -1;
    int port_ = 0;
    int stop_ = -1;
    std::atomic<int> seen_ = 0;
    std::atomic<bool> head_read_ = false;
    std::atomic<bool> misbehaved_ = false;
    Gate go_;
    Gate done_;
    std::mutex mutex_;
    // The connections still before their head, by the client's port: an
    // eventfd that tells each to misbehave at once.
    std::map<int, int> waking_;
    std::condition_variable registered_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

}  // namespace lmr::testing

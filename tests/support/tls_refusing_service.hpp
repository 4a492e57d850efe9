// A service on 127.0.0.1 over TLS that reads each request's head and then,
// without waiting for the body, either answers 413 at once or sends nothing
// and ends its side of the connection (close_notify, then FIN). It goes on
// reading what comes until the client lets go, as a real front would.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_service.hpp"
#include "support/misbehaving_front.hpp"
#include "support/raw_http_server.hpp"

namespace lmr::testing {

class TlsRefusingService {
public:
    // `early_reply`: the 413 with kEarlyReplyBody; else no reply at all.
    TlsRefusingService(const e2e::TlsFiles& files, bool early_reply) : early_reply_(early_reply) {
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context_, files.cert_path.c_str());
        SSL_CTX_use_PrivateKey_file(context_, files.key_path.c_str(), SSL_FILETYPE_PEM);
        listener_ = open_loopback_listener(16, port_);
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~TlsRefusingService() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        {
            std::lock_guard lock(mutex_);
            for (int conn : open_) ::shutdown(conn, SHUT_RDWR);
        }
        for (auto& t : connections_) t.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    TlsRefusingService(const TlsRefusingService&) = delete;
    TlsRefusingService& operator=(const TlsRefusingService&) = delete;

    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    void accept_loop() {
        for (;;) {
            const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) return;
            std::lock_guard lock(mutex_);
            open_.push_back(conn);
            connections_.emplace_back([this, conn] { serve(conn); });
        }
    }

    void serve(int conn) {
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, conn);
        std::string head;
        char buf[65536];
        bool whole = false;
        if (SSL_accept(ssl) == 1) {
            while (!(whole = head.find("\r\n\r\n") != std::string::npos)) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
        }
        if (whole) {
            if (early_reply_) {
                const std::string reply = "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
                                          std::to_string(sizeof kEarlyReplyBody - 1) + "\r\n\r\n" + kEarlyReplyBody;
                SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
            }
            // After a reply the connection stays open until the client lets
            // go: a proxy in between closes its client's side as soon as ours
            // ends, and resets it over the upload it has not passed on, which
            // may reach the client before the reply does. With no reply, the
            // service ends its side at once.
            if (!early_reply_) {
                SSL_shutdown(ssl);
                ::shutdown(conn, SHUT_WR);
            }
            while (SSL_read(ssl, buf, sizeof buf) > 0) {
            }
        }
        SSL_free(ssl);
        std::lock_guard lock(mutex_);
        std::erase(open_, conn);
        ::close(conn);
    }

    bool early_reply_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

}  // namespace lmr::testing

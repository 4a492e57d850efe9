// A server of the benches on 127.0.0.1: each connection served on a thread of
// its own, for as long as the process lives.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <thread>

#include "support/raw_http_server.hpp"

namespace lmr::bench {

// Listens on a port the kernel picks and hands each connection to `serve`,
// which closes it; the port.
inline int serve_loopback(std::function<void(int conn)> serve) {
    int port = 0;
    int listener = testing::open_loopback_listener(16, port);
    std::thread([listener, serve = std::move(serve)] {
        for (;;) {
            int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) return;
            std::thread(serve, conn).detach();
        }
    }).detach();
    return port;
}

}  // namespace lmr::bench

#include "loopback_bind.hpp"

#include <httplib.h>
#include <sys/socket.h>

namespace lmr::e2e {

int bind_loopback(httplib::Server& server, int port) {
    int listening = -1;
    server.set_socket_options([&listening](int sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    // The callback above refers to a local variable, so it must be replaced before returning.
    server.set_socket_options(httplib::default_socket_options);
    if (bound <= 0 || listening < 0) return -1;
    // Listening again on the bound socket only lengthens its queue.
    if (::listen(listening, SOMAXCONN) != 0) return -1;
    return bound;
}

}  // namespace lmr::e2e

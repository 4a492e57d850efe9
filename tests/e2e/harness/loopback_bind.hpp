// Binds a test server to 127.0.0.1 with a long queue of waiting connections.
//
// The library listens with a queue of five. A client that opens several
// connections at once (the dashboard opens one per request it keeps under
// way) overflows it on a busy machine, and the kernel drops the attempt: the
// client tries again only a second later.
#pragma once

namespace httplib {
class Server;
}

namespace lmr::e2e {

// The port bound (`port`, or any free one when 0), or -1 when it cannot be.
int bind_loopback(httplib::Server& server, int port = 0);

}  // namespace lmr::e2e

// A real forward proxy on a loopback port for the proxy tests: Debian's
// tinyproxy, started by the test and stopped when it ends.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace lmr::e2e {

class TinyProxy {
public:
    TinyProxy();  // throws when it cannot be started
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    // "http://127.0.0.1:<port>"
    std::string url() const;
    int port() const { return port_; }
    // What the proxy has logged so far (one line per connection it handled).
    std::string log() const;

private:
    bool start_on(int port);
    void stop();

    std::filesystem::path dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace lmr::e2e

// An owned file descriptor, closed on every way out of its scope, and the
// one loop that writes a whole buffer to a descriptor.
#pragma once

#include <unistd.h>

#include <string_view>
#include <utility>

#include "error/cli_error.hpp"

namespace lmr::platform {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd_ = std::exchange(o.fd_, -1);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes now, reporting the error a deferred write may surface here.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_ = -1;
};

// All of `bytes` written to `fd`, across short writes and interrupts.
Step<void> write_all(int fd, std::string_view bytes);

}  // namespace lmr::platform

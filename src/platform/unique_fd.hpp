// A file descriptor closed on every way out of the scope that owns it, and
// writing all of a text to a descriptor.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "error/cli_error.hpp"

namespace lmr::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Gives the descriptor up to a new owner.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Closes now and returns close's result: a deferred write error may
    // surface only here.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_ = -1;
};

// Writes all of `bytes`, again after a short write or an interruption.
Step<void> write_all(int fd, std::string_view bytes);

// Reads into all of `out` from `offset` (pread: the descriptor's own offset
// stays), again after a short read or an interruption; gives how many bytes
// it read, fewer only where the file ends.
Step<std::size_t> read_all_at(int fd, std::span<char> out, std::uint64_t offset);

}  // namespace lmr::platform

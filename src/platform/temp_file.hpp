// An unnamed file in the system's temporary directory (TMPDIR, else /tmp):
// its name is removed as soon as it is made, so it disappears with its
// descriptor whatever way the program ends.
#pragma once

#include <cstdint>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::platform {

class TempFile {
public:
    static Step<TempFile> create();

    TempFile(TempFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    ~TempFile();

    Step<void> write_all(std::string_view bytes);
    // Back to the first byte, for reading what was written.
    Step<void> rewind();
    // Up to `size` bytes into `buffer`; 0 at the end.
    Step<std::size_t> read(char* buffer, std::size_t size);

    int fd() const { return fd_; }

private:
    explicit TempFile(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace lmr::platform

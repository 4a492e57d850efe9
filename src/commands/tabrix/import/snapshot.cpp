#include "commands/tabrix/import/snapshot.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lmr::commands::tabrix::import {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

Step<void> write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Every byte of `from` appended to `to`, through a fixed buffer.
Step<void> copy_all(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    while (true) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        if (n == 0) return {};
        if (auto written = write_all(to, buffer.data(), static_cast<std::size_t>(n)); !written) return written;
    }
}

}  // namespace

Result<CsvSnapshot> CsvSnapshot::create(const std::string& path, const EnvVars& env) {
    Fd input(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) return fail(CliError::io("Failed to open CSV " + path, Cause::from_errno(errno)));

    std::string pattern = env.non_empty("TMPDIR").value_or("/tmp");
    if (pattern.back() != '/') pattern += '/';
    pattern += ".tmpXXXXXX";
    Fd copy(::mkostemp(pattern.data(), O_CLOEXEC));
    if (copy.get() < 0) return fail(CliError::io("Failed to create a temporary CSV snapshot", Cause::from_errno(errno)));
    // Gone from the directory at once: only the descriptor keeps it.
    if (::unlink(pattern.c_str()) != 0) return fail(CliError::io("Failed to create a temporary CSV snapshot", Cause::from_errno(errno)));

    if (auto copied = copy_all(input.get(), copy.get()); !copied) {
        return fail(CliError::io("Failed to snapshot CSV " + path, std::move(copied.error())));
    }
    return CsvSnapshot(copy.release());
}

CsvSnapshot::~CsvSnapshot() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace lmr::commands::tabrix::import

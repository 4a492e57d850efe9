#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace lmr::platform {

Step<TempFile> TempFile::create() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(Cause(ec.message()));
    std::string pattern = (base / "lmr-XXXXXX").string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(Cause::from_errno(errno));
    ::unlink(pattern.c_str());
    return TempFile(fd);
}

Step<NamedTempFile> NamedTempFile::create(std::string_view prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(Cause(ec.message()));
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(Cause::from_errno(errno));
    return NamedTempFile(TempFile(fd), std::filesystem::path(pattern));
}

NamedTempFile::~NamedTempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

TempFile::~TempFile() {
    if (fd_ >= 0) ::close(fd_);
}

Step<void> TempFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Step<void> TempFile::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) return std::unexpected(Cause::from_errno(errno));
    return {};
}

Step<std::size_t> TempFile::read(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(Cause::from_errno(errno));
    }
}

}  // namespace lmr::platform

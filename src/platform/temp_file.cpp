#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace lmr::platform {

namespace {

// `prefix`, six random characters and `suffix` in `dir`, as an absolute
// pattern for mkostemps: a registration names the file wherever the
// process goes meanwhile.
Step<std::string> temp_pattern(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix) {
    auto base = registration_path(dir);
    if (!base) return std::unexpected(std::move(base.error()));
    std::string pattern = (*base / (std::string(prefix) + "XXXXXX")).native();
    pattern += suffix;
    return pattern;
}

Step<std::filesystem::path> system_temp_directory() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(ec.category() == std::generic_category() || ec.category() == std::system_category() ? Cause::from_errno(ec.value()) : Cause(ec.message()));
    return base;
}

}  // namespace

std::string temp_directory_name() {
    // The variables the standard library looks at, in its order.
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        if (const char* dir = ::secure_getenv(name)) return dir;
    }
    return "/tmp";
}

Step<MadeTempFile> make_temp_file(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix) {
    auto pattern = temp_pattern(dir, prefix, suffix);
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    MadeTempFile made;
    int err = 0;
    {
        // mkostemps creates the file 0600 with O_EXCL: nobody else can have
        // made or linked it first.
        MakingScope making("temporary file");
        made.fd = ::mkostemps(pattern->data(), static_cast<int>(suffix.size()), O_CLOEXEC);
        if (made.fd < 0) {
            err = errno;
        } else {
            making.made();
            made.on_signal = SignalCleanup::remove_file(pattern->c_str());
        }
    }
    if (err != 0) return std::unexpected(Cause::from_errno(err));
    // Named as the caller named the directory.
    made.path = dir / std::filesystem::path(*pattern).filename();
    return made;
}

Step<TempFile> TempFile::create() {
    auto base = system_temp_directory();
    if (!base) return std::unexpected(std::move(base.error()));
    // Where the file system allows it, the file never has a name, so that
    // not even a kill between making and removing it leaves one behind;
    // O_EXCL keeps it from ever being linked in.
    const int fd = ::open(base->c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(fd);
    return create_in(*base, "lmr-");
}

Step<TempFile> TempFile::create_in(const std::filesystem::path& dir, std::string_view prefix) {
    // Made and registered like any other, then gone from the directory: only
    // the descriptor keeps it, and the registration goes with the name.
    auto made = make_temp_file(dir, prefix);
    if (!made) return std::unexpected(std::move(made.error()));
    TempFile file(made->fd);
    if (::unlink(made->path.c_str()) != 0) return std::unexpected(Cause::from_errno(errno));
    return file;
}

Step<NamedTempFile> NamedTempFile::create(std::string_view prefix) {
    auto base = system_temp_directory();
    if (!base) return std::unexpected(std::move(base.error()));
    auto made = make_temp_file(*base, prefix);
    if (!made) return std::unexpected(std::move(made.error()));
    return NamedTempFile(TempFile(made->fd), std::move(made->path), std::move(made->on_signal));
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

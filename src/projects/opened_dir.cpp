#include "projects/opened_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace lmr::projects {

namespace {

Step<platform::UniqueFd> open_path(const char* path) {
    platform::UniqueFd fd(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(Cause::from_errno(errno));
    return fd;
}

}  // namespace

Step<OpenedDir> OpenedDir::open(const std::filesystem::path& path) {
    auto fd = open_path(path.c_str());
    if (!fd) return std::unexpected(std::move(fd.error()));
    return OpenedDir{path, std::move(*fd), false};
}

Step<OpenedDir> OpenedDir::open_current(std::filesystem::path path) {
    auto fd = open_path(".");
    if (!fd) return std::unexpected(std::move(fd.error()));
    return OpenedDir{std::move(path), std::move(*fd), true};
}

std::filesystem::path OpenedDir::at(std::string_view relative) const {
    std::string text = "/proc/self/fd/" + std::to_string(fd.get());
    if (!relative.empty()) {
        text += '/';
        text += relative;
    }
    return text;
}

bool names_directory(const char* path, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::stat(path, &named) == 0 && ::fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

}  // namespace lmr::projects

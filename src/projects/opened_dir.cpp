/*
 * Holds a directory by an O_PATH descriptor and answers questions about it from there. Both ways
 * of opening go through open_path and move the descriptor into the OpenedDir, which owns it from
 * then on. The later checks start at that descriptor and compare directories by the FileId taken
 * from their stat data, so renaming the directory does not confuse them.
 */
#include "projects/opened_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/dir_stream.hpp"
#include "projects/file_id.hpp"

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

std::optional<std::string> OpenedDir::own_name() const {
    struct stat self {};
    struct stat above {};
    // An O_PATH descriptor cannot be listed, so the directory above is opened for reading,
    // relative to the descriptor and not by the stored path.
    platform::UniqueFd parent(::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (::fstat(fd.get(), &self) != 0 || !parent.valid() || ::fstat(parent.get(), &above) != 0) return std::nullopt;
    const FileId own = file_id(self);
    // ".." of the root is the root itself.
    if (file_id(above) == own) return std::nullopt;
    auto listing = platform::DirStream::open(std::move(parent));
    if (!listing) return std::nullopt;
    for (;;) {
        auto entry = listing->next();
        // A read error and the end of the listing both end the search without a name.
        if (!entry || !*entry) return std::nullopt;
        if ((*entry)->type != platform::DirStream::Type::Directory) continue;
        // Looked at where it is listed: a directory mounted there shows as
        // what is mounted, as the descriptor does.
        struct stat st {};
        const std::string name((*entry)->name);
        if (::fstatat(listing->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && file_id(st) == own) return name;
    }
}

bool OpenedDir::has(const char* name) const {
    struct stat st {};
    return ::fstatat(fd.get(), name, &st, 0) == 0;
}

// If either look fails the answer is false, so a path that has vanished counts as a different
// directory.
bool names_directory(const char* path, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::stat(path, &named) == 0 && ::fstat(fd, &opened) == 0 && file_id(named) == file_id(opened);
}

}  // namespace lmr::projects

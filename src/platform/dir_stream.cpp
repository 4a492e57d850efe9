#include "platform/dir_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace lmr::platform {

Step<DirStream> DirStream::open(UniqueFd directory) {
    // A directory removed since it was opened lists as empty (the C library
    // takes the kernel's ENOENT for the end): say it is gone, as its path
    // would, rather than hand out an empty listing.
    struct stat st {};
    if (::fstat(directory.get(), &st) != 0) return std::unexpected(Cause::from_errno(errno));
    if (st.st_nlink == 0) return std::unexpected(Cause::from_errno(ENOENT));
    DIR* dir = ::fdopendir(directory.get());
    if (!dir) return std::unexpected(Cause::from_errno(errno));
    (void)directory.release();
    return DirStream(dir);
}

DirStream::DirStream(DirStream&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}

DirStream::~DirStream() {
    if (dir_) ::closedir(dir_);
}

int DirStream::fd() const { return ::dirfd(dir_); }

Step<std::optional<DirStream::Entry>> DirStream::next() {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir_);
        if (!entry) {
            if (errno != 0) return std::unexpected(Cause::from_errno(errno));
            return std::nullopt;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        switch (entry->d_type) {
            case DT_DIR: return Entry{name, Type::Directory};
            case DT_LNK: return Entry{name, Type::Link};
            case DT_UNKNOWN: break;
            default: return Entry{name, Type::Other};
        }
        // Only file systems that leave the type out of their listings pay
        // for a look-up.
        struct stat st {};
        if (::fstatat(fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(Cause::from_errno(errno));
        if (S_ISDIR(st.st_mode)) return Entry{name, Type::Directory};
        if (S_ISLNK(st.st_mode)) return Entry{name, Type::Link};
        return Entry{name, Type::Other};
    }
}

}  // namespace lmr::platform

#include "projects/link_reach.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/read_link.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::projects {

namespace {

using platform::UniqueFd;

// What the kernel lets one path resolution follow.
constexpr int kMaxLinks = 40;
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// True when the directory open as `dir` is `root` or lies below it.
std::expected<bool, int> directory_within(int dir, FileId root) {
    UniqueFd at(::openat(dir, ".", kDirFlags));
    struct stat st {};
    if (!at.valid() || ::fstat(at.get(), &st) != 0) return std::unexpected(errno);
    for (;;) {
        if (file_id(st) == root) return true;
        UniqueFd up(::openat(at.get(), "..", kDirFlags));
        struct stat above {};
        if (!up.valid() || ::fstat(up.get(), &above) != 0) return std::unexpected(errno);
        // ".." of the top is the top itself.
        if (file_id(above) == file_id(st)) return false;
        at = std::move(up);
        st = above;
    }
}

}  // namespace

std::expected<bool, int> leads_within(int dir, std::string name, FileId root) {
    UniqueFd reached;  // the directory the name is in, once it is not `dir`
    int at = dir;
    for (int links = 0;;) {
        // The directories on the way are the kernel's to resolve; only the
        // last name is looked at here, and followed when it is a link.
        if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) {
            UniqueFd next(::openat(at, slash == 0 ? "/" : name.substr(0, slash).c_str(), kDirFlags));
            if (!next.valid()) return std::unexpected(errno);
            reached = std::move(next);
            at = reached.get();
            name = name.substr(slash + 1);
        }
        // A target that ends in "/" leaves no last name: the directory itself.
        const char* last = name.empty() ? "." : name.c_str();
        if (!name.empty() && name != "." && name != "..") {
            struct stat st {};
            if (::fstatat(at, last, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
            if (S_ISLNK(st.st_mode)) {
                if (++links > kMaxLinks) return std::unexpected(ELOOP);
                auto target = platform::read_link_at(at, last);
                if (!target) return std::unexpected(target.error());
                name = std::move(*target);
                continue;
            }
            // A file lies where its directory does.
            if (!S_ISDIR(st.st_mode)) return directory_within(at, root);
        }
        UniqueFd target(::openat(at, last, kDirFlags | O_NOFOLLOW));
        if (!target.valid()) return std::unexpected(errno);
        return directory_within(target.get(), root);
    }
}

}  // namespace lmr::projects

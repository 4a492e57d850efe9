/*
 * Opens, creates and copies files below a directory descriptor, one path component at a time. A
 * caller splits a path into names, walks down with open_directory_beneath, and creates or opens
 * the last name in the directory reached. TreeReader does the same walk for many reads and keeps
 * the open directories between calls; ListedTypes uses it to list a directory once and answer from
 * the sorted result. Descriptors are held in Fd, which closes them on early returns.
 */
#include "projects/safe_fs.hpp"
#include "output/visible_controls.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lmr::projects {

// "./a//b/" gives "a" and "b", and a path of only slashes and dots gives an empty list. A ".."
// piece is kept as a name.
std::vector<std::string> path_components(std::string_view path) {
    std::vector<std::string> names;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".") names.emplace_back(name);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return names;
}

mode_t process_umask() {
    // Reading the mask means setting it: put it back at once.
    mode_t old = ::umask(022);
    ::umask(old);
    return old;
}

namespace {
Cause errno_cause() { return Cause::from_errno(errno); }
// O_NOFOLLOW guards only the last component of a path, which is why the walks open one name per
// call and never hand openat a joined path.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}  // namespace

Step<Fd> open_directory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_cause());
    return Fd(fd);
}

namespace {
// The directory `name` in `dir`, a link there refused; the errno value on failure.
std::expected<Fd, int> open_child_directory(int dir, const char* name) {
    Fd fd(::openat(dir, name, kDirFlags));
    if (!fd.valid()) return std::unexpected(errno);
    return fd;
}
}  // namespace

Step<Fd> open_subdirectory(int dir, const std::string& name) {
    auto fd = open_child_directory(dir, name.c_str());
    if (!fd) return std::unexpected(Cause::from_errno(fd.error()));
    return std::move(*fd);
}

Step<Fd> open_directory_beneath(int root, const std::vector<std::string>& names, bool create,
                                std::vector<std::string>* created) {
    // The walk starts from a duplicate, so the caller keeps its own root open and the result can
    // be closed independently. With no names the duplicate itself is returned.
    Fd current(::dup(root));
    if (current.get() < 0) return std::unexpected(errno_cause());
    std::string path;
    for (const auto& name : names) {
        path += path.empty() ? name : "/" + name;
        int fd = ::openat(current.get(), name.c_str(), kDirFlags);
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST means that somebody else made the name since the failed open. It is not
            // recorded in `created`, and the second open still refuses it if it is a link or a
            // file.
            if (::mkdirat(current.get(), name.c_str(), 0700) == 0) {
                if (created) created->push_back(path);
            } else if (errno != EEXIST) {
                return std::unexpected(errno_cause());
            }
            fd = ::openat(current.get(), name.c_str(), kDirFlags);
        }
        if (fd < 0) return std::unexpected(Cause::from_errno(errno).caused_by(Cause("at " + output::shown_path(name))));
        current = Fd(fd);
    }
    return current;
}

Step<Fd> create_file_in(int dir, const std::string& name) {
    struct stat st {};
    // The look does not follow links, so a link to a directory is unlinked like a file while a
    // real directory gives EISDIR.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) return std::unexpected(Cause::from_errno(EISDIR));
        if (::unlinkat(dir, name.c_str(), 0) != 0) return std::unexpected(errno_cause());
    } else if (errno != ENOENT) {
        return std::unexpected(errno_cause());
    }
    // O_EXCL makes the call fail if something appeared under the name after the unlink, rather
    // than opening it.
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno_cause());
    return Fd(fd);
}

Step<Fd> open_file_beneath(int root, const std::vector<std::string>& names) {
    // No names would mean the root itself, which is a directory and not a file.
    if (names.empty()) return std::unexpected(Cause::from_errno(EISDIR));
    std::vector<std::string> parents(names.begin(), names.end() - 1);
    auto dir = open_directory_beneath(root, parents, false);
    if (!dir) return std::unexpected(dir.error());
    // Non-blocking, so that a FIFO put in its place cannot stall the open.
    int fd = ::openat(dir->get(), names.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_cause());
    Fd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(errno_cause());
    if (!S_ISREG(st.st_mode)) return std::unexpected(Cause("not a regular file"));
    int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode was needed for the open alone; the caller gets an ordinary blocking
    // descriptor. A failure to reset it is ignored.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

namespace {
// A name that stays in its directory: "..", "." and "" would not.
bool is_child_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }
}  // namespace

// Reuses the part of the chain that matches from the start. After "a/b/x", the path "a/c/y" keeps
// "a", closes "b" and opens "c" below "a". Each entry in chain_ was opened in the one before it,
// so an entry must not outlive a change above it. The returned descriptor is borrowed from the
// chain or the root, and a later call may close it.
std::expected<int, int> TreeReader::parent_of(std::string_view relative, std::string_view& name) {
    std::size_t depth = 0;
    for (;;) {
        const std::size_t slash = relative.find('/');
        if (slash == std::string_view::npos) break;
        const std::string_view dir = relative.substr(0, slash);
        relative.remove_prefix(slash + 1);
        if (!is_child_name(dir)) return std::unexpected(EINVAL);
        if (depth < chain_.size() && chain_[depth].name == dir) {
            ++depth;
            continue;
        }
        chain_.resize(depth);
        const int parent = depth == 0 ? root_ : chain_[depth - 1].fd.get();
        std::string text(dir);
        auto fd = open_child_directory(parent, text.c_str());
        if (!fd) return std::unexpected(fd.error());
        chain_.push_back(Open{std::move(text), std::move(*fd)});
        ++depth;
    }
    // A shallower path matches without a mismatch to trim the chain, so what is left of the deeper
    // directories is closed here.
    chain_.resize(depth);
    name = relative;
    return depth == 0 ? root_ : chain_[depth - 1].fd.get();
}

std::expected<Fd, int> TreeReader::open(std::string_view relative) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (relative.empty()) {
        Fd fd(::openat(root_, ".", kFlags));
        if (!fd.valid()) return std::unexpected(errno);
        return fd;
    }
    std::string_view name;
    auto parent = parent_of(relative, name);
    if (!parent) return std::unexpected(parent.error());
    // A trailing slash, as in "a/", leaves an empty last name, which is refused here.
    if (!is_child_name(name)) return std::unexpected(EINVAL);
    Fd fd(::openat(*parent, std::string(name).c_str(), kFlags));
    if (!fd.valid()) return std::unexpected(errno);
    return fd;
}

std::optional<platform::DirStream::Type> ListedTypes::type_of(std::string_view relative) {
    const std::size_t slash = relative.rfind('/');
    const std::string_view directory = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    // An unset directory_ means nothing has been listed yet, while an empty string means the root.
    // A directory that failed to list is remembered too, and is not retried until another one has
    // been asked for.
    if (!directory_ || *directory_ != directory) {
        directory_ = std::string(directory);
        names_.clear();
        auto fd = reader_.open(directory);
        auto stream = fd ? platform::DirStream::open(std::move(*fd)) : std::unexpected(Cause());
        readable_ = stream.has_value();
        while (readable_) {
            auto next = stream->next();
            // An error midway makes the whole listing unusable, since a name missing from a
            // partial one would prove nothing.
            if (!next) readable_ = false;
            if (!next || !*next) break;
            names_.emplace_back(std::string((*next)->name), (*next)->type);
        }
        std::sort(names_.begin(), names_.end());
    }
    if (!readable_) return std::nullopt;
    auto found = std::lower_bound(names_.begin(), names_.end(), name,
                                  [](const auto& listed, std::string_view wanted) { return listed.first < wanted; });
    if (found == names_.end() || found->first != name) return std::nullopt;
    return found->second;
}

// A write may take fewer bytes than offered: if 4 of 10 are taken, the next turn offers the other
// 6. An interrupted call is repeated, and after a failure the bytes already written stay.
Step<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_cause());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Copies from the current offset of `from` until a read returns 0, and leaves both descriptors
// open.
Step<void> copy_fd(int from, int to) {
    char buffer[32 * 1024];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_cause());
        }
        if (n == 0) return {};
        if (auto w = write_all(to, std::string_view(buffer, static_cast<std::size_t>(n))); !w) return w;
    }
}

}  // namespace lmr::projects

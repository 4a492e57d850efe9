#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "platform/random_bytes.hpp"
#include "platform/read_link.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::platform {

namespace fs = std::filesystem;

namespace {

std::unexpected<Cause> os_error(int err) { return std::unexpected(Cause::from_errno(err)); }

using Fd = UniqueFd;

// The file a chain of symbolic links at `path` below `dir` ends at (which
// need not exist), as a name below `dir`, so that replacing a linked
// configuration file keeps the user's link.
Step<fs::path> follow_links(int dir, fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::fstatat(dir, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return path;
        auto target = read_link_at(dir, path.c_str());
        if (!target) return std::unexpected(Cause::system_message(target.error()));
        fs::path next(std::move(*target));
        path = next.is_absolute() ? std::move(next) : path.parent_path() / next;
    }
    return os_error(ELOOP);
}

// A temporary file beside `target` (a name below `dir`), open for writing,
// hidden and named so that it cannot clash with a user's file.
struct TempFile {
    int dir = AT_FDCWD;
    fs::path path;  // below `dir`, as the target is
    int fd = -1;
    // Removed if a signal ends the process before the rename.
    SignalCleanup on_signal;
};

// Created with `mode` (less the umask) from the start: the file is never
// more open to others than it will end up. Below the working directory its
// removal on a signal is registered by absolute path; below a directory
// descriptor, through that descriptor.
Step<TempFile> open_temp_beside(int dir, const fs::path& target, mode_t mode) {
    const fs::path parent = target.parent_path();
    std::optional<fs::path> absolute_parent;
    if (dir == AT_FDCWD || target.is_absolute()) {
        auto absolute = registration_path(parent);
        if (!absolute) return std::unexpected(std::move(absolute.error()));
        absolute_parent = std::move(*absolute);
    }
    std::string base = "." + target.filename().string() + ".tmp-";
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[6];
        if (auto filled = fill_random(random); !filled) return os_error(filled.error());
        char suffix[13];
        for (size_t i = 0; i < sizeof random; ++i) std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
        fs::path candidate = parent / (base + suffix);
        const fs::path registered = absolute_parent ? *absolute_parent / candidate.filename() : candidate;
        int fd = -1;
        int err = 0;
        SignalCleanup on_signal;
        {
            MakingScope making("temporary file");
            fd = ::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd < 0) {
                err = errno;
            } else {
                making.made();
                on_signal = absolute_parent ? SignalCleanup::remove_file(registered.c_str())
                                            : SignalCleanup::remove_file_at(dir, registered.c_str());
            }
        }
        if (fd >= 0) return TempFile{dir, std::move(candidate), fd, std::move(on_signal)};
        if (err != EEXIST) return os_error(err);
    }
    return os_error(EEXIST);
}

// Writes `bytes` into the open temporary file, gives it its rights and
// flushes it; on failure the temporary file is removed.
Step<void> fill_temp(TempFile& temp, std::string_view bytes, std::optional<mode_t> mode) {
    Fd fd(temp.fd);
    auto fail_with = [&](int err) {
        ::unlinkat(temp.dir, temp.path.c_str(), 0);
        return os_error(err);
    };
    // The exact rights (the umask may have narrowed them) before any byte.
    if (mode && ::fchmod(fd.get(), *mode) != 0) return fail_with(errno);
    if (auto w = write_all(fd.get(), bytes); !w) {
        ::unlinkat(temp.dir, temp.path.c_str(), 0);
        return w;
    }
    if (::fsync(fd.get()) != 0) return fail_with(errno);
    if (fd.close() != 0) return fail_with(errno);
    return {};
}

// Makes a finished rename durable: `path` is the directory below `dir`.
// Some file systems refuse to sync a directory; the rename has happened
// either way, so that is not a failure.
void sync_dir(int dir, const fs::path& path) {
    int fd = ::openat(dir, path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Step<void> write_file_atomic(const fs::path& path, std::string_view bytes, WriteOptions options) {
    auto written = replace_file_atomic(path, bytes, options);
    if (!written) return std::unexpected(std::move(written.error().cause));
    return {};
}

std::expected<void, CreateError> replace_file_atomic(const fs::path& path, std::string_view bytes, WriteOptions options) {
    return replace_file_atomic_at(AT_FDCWD, path, bytes, options);
}

std::expected<void, CreateError> replace_file_atomic_at(int dir, const fs::path& name, std::string_view bytes,
                                                        WriteOptions options) {
    auto failed = [](CreateError::Stage stage, Cause cause) { return std::unexpected(CreateError{stage, std::move(cause)}); };
    auto target = follow_links(dir, name);
    if (!target) return failed(CreateError::Stage::Create, std::move(target.error()));

    std::optional<mode_t> mode = options.mode;
    if (!mode) {
        struct stat st {};
        if (::fstatat(dir, target->c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    }

    auto temp = open_temp_beside(dir, *target, mode.value_or(0666));
    if (!temp) return failed(CreateError::Stage::Create, std::move(temp.error()));
    if (auto filled = fill_temp(*temp, bytes, mode); !filled) return failed(CreateError::Stage::Write, std::move(filled.error()));
    if (::renameat(dir, temp->path.c_str(), dir, target->c_str()) != 0) {
        int err = errno;
        ::unlinkat(dir, temp->path.c_str(), 0);
        return failed(CreateError::Stage::Write, Cause::from_errno(err));
    }
    temp->on_signal.release();
    sync_dir(dir, target->parent_path());
    return {};
}

std::expected<void, CreateError> create_file_exclusive(const fs::path& path, std::string_view bytes) {
    using Stage = CreateError::Stage;
    auto failed = [](Stage stage, int err) { return std::unexpected(CreateError{stage, Cause::from_errno(err)}); };

    // Anything at the path, even a dangling link, means the file exists.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return failed(Stage::Create, EEXIST);

    auto temp = open_temp_beside(AT_FDCWD, path, 0666);
    if (!temp) return std::unexpected(CreateError{Stage::Create, std::move(temp.error())});
    if (auto filled = fill_temp(*temp, bytes, std::nullopt); !filled) {
        return std::unexpected(CreateError{Stage::Write, std::move(filled.error())});
    }

    // Moving the finished file into place must still refuse an existing
    // file, in case one appeared meanwhile; a hard link is the fallback on
    // file systems without the no-replace rename.
    int rc = ::renameat2(AT_FDCWD, temp->path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        rc = ::link(temp->path.c_str(), path.c_str());
        int err = errno;
        ::unlink(temp->path.c_str());
        errno = err;
    }
    if (rc != 0) {
        int err = errno;
        ::unlink(temp->path.c_str());
        return failed(Stage::Create, err);
    }
    temp->on_signal.release();
    sync_dir(AT_FDCWD, path.parent_path());
    return {};
}

namespace {

// Gives the directory just made at `dir` exactly `mode`, through a
// descriptor opened without following a link: the umask may have taken
// bits away (0277 leaves the owner unable to write) and a setgid parent
// added its own.
Step<void> set_made_mode(const fs::path& dir, mode_t mode) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || ::fchmod(fd.get(), mode) != 0) return os_error(errno);
    return {};
}

// make_dirs; with `exact`, each directory made gets exactly `mode` before
// the next one is made inside it.
Step<void> make_missing_dirs(const fs::path& dir, mode_t mode, bool exact) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
        if (auto parents = make_missing_dirs(parent, mode, exact); !parents) return parents;
    }
    if (::mkdir(dir.c_str(), mode) == 0) {
        if (exact) {
            if (auto set = set_made_mode(dir, mode); !set) return set;
        }
    } else if (errno != EEXIST) {
        return os_error(errno);
    }
    if (!fs::is_directory(dir, ec)) return os_error(ENOTDIR);
    return {};
}

}  // namespace

Step<void> make_dirs(const fs::path& dir, mode_t mode) { return make_missing_dirs(dir, mode, false); }

Step<void> make_private_dirs(const fs::path& dir) { return make_missing_dirs(dir, 0700, true); }

Step<SignalCleanup> make_own_dirs(const fs::path& dir, mode_t mode) {
    auto registered = registration_path(dir);
    if (!registered) return std::unexpected(std::move(registered.error()));
    const fs::path& absolute = *registered;
    std::error_code ec;
    // The missing directories, outermost first, each named in full before
    // any is made: the making and the registration allocate nothing.
    std::vector<fs::path> missing;
    for (fs::path at = absolute; !fs::is_directory(at, ec); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    std::reverse(missing.begin(), missing.end());
    std::vector<const fs::path*> made;
    made.reserve(missing.size());
    int err = 0;
    SignalCleanup on_signal;
    {
        MakingScope making("directories");
        for (const fs::path& each : missing) {
            if (::mkdir(each.c_str(), mode) == 0) {
                made.push_back(&each);
            } else if (errno != EEXIST) {
                err = errno;
                break;
            }
        }
        struct stat st {};
        if (err == 0 && (::stat(absolute.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) err = ENOTDIR;
        // Registered even when a later one failed: a signal held back until
        // the scope ends takes them back too, while an ordinary failure
        // keeps them (the registration is dropped with the error).
        if (!made.empty()) {
            making.made();
            on_signal = SignalCleanup::remove_empty_directories(made);
        }
    }
    if (err != 0) return os_error(err);
    return on_signal;
}

Cause size_limit_cause(std::uint64_t limit) {
    return Cause("larger than the " + std::to_string(limit >> 20) + " MiB limit");
}

Step<std::string> read_fd_bounded(int fd, std::uint64_t limit, std::uint64_t expected) {
    std::string text;
    // One byte more, so that reading to the end of a file of that size
    // never grows it.
    text.reserve(static_cast<std::size_t>(std::min(expected, limit)) + 1);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) return text;
        if (text.size() + static_cast<std::uint64_t>(n) > limit) return std::unexpected(size_limit_cause(limit));
        text.append(buf, static_cast<size_t>(n));
    }
}

Step<std::optional<std::string>> read_file_if_exists(const fs::path& path, std::uint64_t limit) {
    return read_file_if_exists_at(AT_FDCWD, path, limit);
}

Step<std::optional<OpenedFile>> open_file_if_exists_at(int dir, const fs::path& name, std::uint64_t limit) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer forever.
    int raw = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (raw < 0) {
        if (errno == ENOENT) return std::optional<OpenedFile>{};
        return os_error(errno);
    }
    OpenedFile file{Fd(raw), 0};
    struct stat st {};
    if (::fstat(file.fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return std::unexpected(Cause("not a regular file"));
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.mode = st.st_mode & 07777;
    if (file.size > limit) return std::unexpected(size_limit_cause(limit));
    return std::optional<OpenedFile>(std::move(file));
}

Step<std::string> read_opened_file(const OpenedFile& file) {
    std::string text;
    std::optional<Cause> failure;
    // Read in place: room for the whole file is made once and filled by
    // the kernel, with no buffer between.
    text.resize_and_overwrite(static_cast<std::size_t>(file.size), [&](char* data, std::size_t size) -> std::size_t {
        auto got = read_all_at(file.fd.get(), std::span<char>(data, size), 0);
        if (!got) {
            failure = std::move(got.error());
            return 0;
        }
        return *got;
    });
    if (failure) return std::unexpected(std::move(*failure));
    return text;
}

Step<std::optional<std::string>> read_file_if_exists_at(int dir, const fs::path& name, std::uint64_t limit) {
    auto file = open_file_if_exists_at(dir, name, limit);
    if (!file) return std::unexpected(std::move(file.error()));
    if (!*file) return std::optional<std::string>{};
    auto text = read_fd_bounded((*file)->fd.get(), limit, (*file)->size);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

Step<std::string> read_input_file(const fs::path& path, std::uint64_t limit) {
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (raw < 0) return os_error(errno);
    Fd fd(raw);
    struct stat st {};
    const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    if (regular && static_cast<std::uint64_t>(st.st_size) > limit) return std::unexpected(size_limit_cause(limit));
    return read_fd_bounded(fd.get(), limit, regular ? static_cast<std::uint64_t>(st.st_size) : 0);
}

Step<StagedFile> StagedFile::create(const fs::path& target, mode_t mode) {
    auto real = follow_links(AT_FDCWD, target);
    if (!real) return std::unexpected(real.error());
    auto temp = open_temp_beside(AT_FDCWD, *real, mode);
    if (!temp) return std::unexpected(temp.error());
    StagedFile staged(*real, temp->path, temp->fd, std::move(temp->on_signal));
    if (::fchmod(staged.fd_, mode) != 0) return os_error(errno);
    return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      size_(other.size_),
      on_signal_(std::move(other.on_signal_)) {
    other.fd_ = -1;
    other.temp_.clear();
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

Step<void> StagedFile::write(std::string_view bytes) {
    if (fd_ < 0) return os_error(EBADF);
    if (auto w = write_all(fd_, bytes); !w) return w;
    size_ += bytes.size();
    return {};
}

Step<void> StagedFile::commit() {
    if (fd_ < 0) return os_error(EBADF);
    if (::fsync(fd_) != 0) return os_error(errno);
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return os_error(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return os_error(errno);
    temp_.clear();
    on_signal_.release();
    sync_dir(AT_FDCWD, target_.parent_path());
    return {};
}

Step<void> remove_stale_temporaries(const fs::path& dir, std::string_view name) {
    const std::string prefix = "." + std::string(name) + ".tmp-";
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return {};
        return std::unexpected(Cause(ec.message()));
    }
    for (const auto& entry : it) {
        if (!entry.path().filename().string().starts_with(prefix)) continue;
        if (::unlink(entry.path().c_str()) != 0 && errno != ENOENT) return os_error(errno);
    }
    return {};
}

}  // namespace lmr::platform

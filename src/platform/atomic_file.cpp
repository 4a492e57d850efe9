#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/fd.hpp"

namespace lmr::platform {

namespace fs = std::filesystem;

namespace {

std::unexpected<Cause> os_error(int err) { return std::unexpected(Cause::from_errno(err)); }

// The file a chain of symbolic links ends at (which need not exist), so
// that replacing a linked configuration file keeps the user's link.
Step<fs::path> follow_links(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        auto status = fs::symlink_status(path, ec);
        if (ec || !fs::is_symlink(status)) return path;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) return std::unexpected(Cause(ec.message()));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return os_error(ELOOP);
}

// A temporary file beside `target`, open for writing, hidden and named so
// that it cannot clash with a user's file.
struct TempFile {
    fs::path path;
    int fd = -1;
};

Step<TempFile> open_temp_beside(const fs::path& target) {
    fs::path dir = target.parent_path();
    std::string base = "." + target.filename().string() + ".tmp-";
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return os_error(errno);
        char suffix[13];
        for (size_t i = 0; i < sizeof random; ++i) std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
        fs::path candidate = dir / (base + suffix);
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return TempFile{candidate, fd};
        if (errno != EEXIST) return os_error(errno);
    }
    return os_error(EEXIST);
}

// Writes `bytes` into the open temporary file, gives it its rights and
// flushes it; on failure the temporary file is removed.
Step<void> fill_temp(TempFile& temp, std::string_view bytes, std::optional<mode_t> mode) {
    Fd fd(temp.fd);
    auto fail_with = [&](int err) {
        ::unlink(temp.path.c_str());
        return os_error(err);
    };
    if (auto w = write_all(fd.get(), bytes); !w) {
        ::unlink(temp.path.c_str());
        return w;
    }
    if (mode && ::fchmod(fd.get(), *mode) != 0) return fail_with(errno);
    if (::fsync(fd.get()) != 0) return fail_with(errno);
    if (fd.close() != 0) return fail_with(errno);
    return {};
}

// Makes a finished rename durable. Some file systems refuse to sync a
// directory; the rename has happened either way, so that is not a failure.
void sync_dir(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Step<void> write_file_atomic(const fs::path& path, std::string_view bytes, WriteOptions options) {
    auto target = follow_links(path);
    if (!target) return std::unexpected(target.error());

    std::optional<mode_t> mode = options.mode;
    if (!mode) {
        struct stat st {};
        if (::stat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    }

    auto temp = open_temp_beside(*target);
    if (!temp) return std::unexpected(temp.error());
    if (auto filled = fill_temp(*temp, bytes, mode); !filled) return filled;
    if (::rename(temp->path.c_str(), target->c_str()) != 0) {
        int err = errno;
        ::unlink(temp->path.c_str());
        return os_error(err);
    }
    sync_dir(target->parent_path());
    return {};
}

std::expected<void, CreateError> create_file_exclusive(const fs::path& path, std::string_view bytes) {
    using Stage = CreateError::Stage;
    auto failed = [](Stage stage, int err) { return std::unexpected(CreateError{stage, Cause::from_errno(err)}); };

    // Anything at the path, even a dangling link, means the file exists.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return failed(Stage::Create, EEXIST);

    auto temp = open_temp_beside(path);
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
    sync_dir(path.parent_path());
    return {};
}

Step<void> make_dirs(const fs::path& dir, mode_t mode) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
        if (auto made = make_dirs(parent, mode); !made) return made;
    }
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return os_error(errno);
    if (!fs::is_directory(dir, ec)) return os_error(ENOTDIR);
    return {};
}

Step<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return os_error(errno);
    }
    Fd fd(raw);
    std::string text;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return std::optional<std::string>(std::move(text));
}

}  // namespace lmr::platform

#include "projects/tar_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/gzip_pipe.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::projects {

namespace {

constexpr std::size_t kReadBuffer = 64 * 1024;

// Read-only means no write bit for the owner.
std::uint32_t archive_mode(const struct stat& st, bool directory) {
    const bool read_only = (st.st_mode & S_IWUSR) == 0;
    if (directory) return read_only ? 0555 : 0755;
    return read_only ? 0444 : 0644;
}

// The stream's writes fail for two reasons: the file is not the size its
// header announced (it changed while it was read), or the archive's own
// writing failed (a full disk), which says nothing about the file.
Cause write_failure(Cause cause, bool size_differs) {
    if (!size_differs) return cause;
    return Cause("the file changed while it was packed").caused_by(std::move(cause));
}

}  // namespace

Step<void> add_path_entry(TarWriter& tar, const std::filesystem::path& path, const std::string& name) {
    return add_entry_at(tar, AT_FDCWD, path, name);
}

Step<void> add_entry_at(TarWriter& tar, int dir, const std::filesystem::path& path, const std::string& name) {
    // Non-blocking, so that a FIFO among the files cannot stall the packing.
    platform::UniqueFd fd(::openat(dir, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(Cause::from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Cause::from_errno(errno));
    return add_opened_entry(tar, fd.get(), st, name);
}

Step<void> add_opened_entry(TarWriter& tar, int fd, const struct stat& st, const std::string& name) {
    TarHeader header;
    header.name = name;
    header.mtime = st.st_mtime;
    if (S_ISDIR(st.st_mode)) {
        header.type = TarHeader::Type::Directory;
        header.mode = archive_mode(st, true);
        if (auto w = tar.begin_entry(header); !w) return w;
        return tar.end_entry();
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(Cause("not a regular file"));
    header.mode = archive_mode(st, false);
    header.size = static_cast<std::uint64_t>(st.st_size);
    if (auto w = tar.begin_entry(header); !w) return w;
    // One buffer for every file of the thread: projects hold many small files.
    thread_local std::unique_ptr<char[]> buffer(new char[kReadBuffer]);
    std::uint64_t read = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.get(), kReadBuffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::unexpected(Cause::from_errno(errno));
        if (n == 0) break;
        read += static_cast<std::uint64_t>(n);
        if (auto w = tar.write_data(std::string_view(buffer.get(), static_cast<std::size_t>(n))); !w)
            return std::unexpected(write_failure(std::move(w.error()), read > header.size));
        // A short read that reaches the size is the end of a regular file:
        // no further read to learn it (most files take one read).
        if (static_cast<std::size_t>(n) < kReadBuffer && read == header.size) break;
    }
    if (auto w = tar.end_entry(); !w) return std::unexpected(write_failure(std::move(w.error()), read != header.size));
    return {};
}

namespace {

Result<void> write_tar_gz(const std::function<Result<void>(TarWriter&)>& fill, platform::ByteSink out) {
    auto gzip = platform::GzipPipe::start(6, std::move(out));
    if (!gzip) return fail(CliError::io("Failed to finish gzip compression", gzip.error()));
    TarWriter tar([&](std::string_view bytes) { return gzip->write(bytes); });
    if (auto filled = fill(tar); !filled) return fail(std::move(filled.error()));
    if (auto done = tar.finish(); !done) return fail(CliError::io("Failed to finish tar archive", done.error()));
    if (auto done = gzip->finish(); !done) return fail(CliError::io("Failed to finish gzip compression", done.error()));
    return {};
}

}  // namespace

Result<std::string> build_tar_gz(const std::function<Result<void>(TarWriter&)>& fill) {
    std::string archive;
    auto written = write_tar_gz(fill, [&](std::string_view bytes) -> Step<void> {
        archive.append(bytes);
        return {};
    });
    if (!written) return fail(std::move(written.error()));
    return archive;
}

Result<ArchiveFile> build_tar_gz_file(const std::function<Result<void>(TarWriter&)>& fill) {
    auto file = platform::TempFile::create();
    if (!file) return fail(CliError::io("Failed to create a temporary file for the archive", file.error()));
    std::uint64_t size = 0;
    auto written = write_tar_gz(fill, [&](std::string_view bytes) -> Step<void> {
        size += bytes.size();
        return file->write_all(bytes);
    });
    if (!written) return fail(std::move(written.error()));
    return ArchiveFile{std::move(*file), size};
}

}  // namespace lmr::projects

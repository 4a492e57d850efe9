#include "projects/tar_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/gzip.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::projects {

namespace {

// Read-only means no write bit for the owner.
std::uint32_t archive_mode(const struct stat& st, bool directory) {
    const bool read_only = (st.st_mode & S_IWUSR) == 0;
    if (directory) return read_only ? 0555 : 0755;
    return read_only ? 0444 : 0644;
}

}  // namespace

Step<void> add_path_entry(TarWriter& tar, const std::filesystem::path& path, const std::string& name) {
    // Non-blocking, so that a FIFO among the files cannot stall the packing.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(Cause::from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Cause::from_errno(errno));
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
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::unexpected(Cause::from_errno(errno));
        if (n == 0) break;
        if (auto w = tar.write_data(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !w)
            return std::unexpected(Cause("the file changed while it was packed").caused_by(w.error()));
    }
    if (auto w = tar.end_entry(); !w) return std::unexpected(Cause("the file changed while it was packed").caused_by(w.error()));
    return {};
}

Result<std::string> build_tar_gz(const std::function<Result<void>(TarWriter&)>& fill) {
    std::string archive;
    auto gzip = platform::GzipEncoder::create(6, [&](std::string_view bytes) -> Step<void> {
        archive.append(bytes);
        return {};
    });
    if (!gzip) return fail(CliError::io("Failed to finish gzip compression", gzip.error()));
    TarWriter tar([&](std::string_view bytes) { return gzip->write(bytes); });
    if (auto filled = fill(tar); !filled) return fail(std::move(filled.error()));
    if (auto done = tar.finish(); !done) return fail(CliError::io("Failed to finish tar archive", done.error()));
    if (auto done = gzip->finish(); !done) return fail(CliError::io("Failed to finish gzip compression", done.error()));
    return archive;
}

}  // namespace lmr::projects

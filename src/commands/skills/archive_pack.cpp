// Writing the skill archive: the files in the order given, each streamed
// from disk through the compressor in bounded blocks. Every file is opened
// down from a descriptor of the skill directory, one name at a time and
// never through a link, so that a directory swapped for a link since the
// walk cannot bring a file from elsewhere into the upload.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "commands/skills/archive.hpp"
#include "output/visible_controls.hpp"
#include "platform/unique_fd.hpp"
#include "platform/zip_writer.hpp"
#include "projects/safe_fs.hpp"

namespace lmr::commands::skills {

namespace fs = std::filesystem;

namespace {

CliError process_error(const fs::path& zip_path, const Cause& cause) {
    return CliError::user_message("Failed to process " + zip_path.string() + ": " + cause.text());
}

CliError pack_error(const fs::path& zip_path, platform::ZipWriter::Error error) {
    if (error.stage == platform::ZipWriter::Error::Stage::Container) return process_error(zip_path, error.cause);
    return CliError::io("Failed to write " + zip_path.string(), std::move(error.cause));
}

// `opened` is the file opened for reading, or why it could not be.
Result<void> copy_into(platform::ZipWriter& zip, const SkillFile& file, Step<platform::UniqueFd> opened,
                       const fs::path& zip_path) {
    const std::string failure = "Failed to read " + output::shown_path(file.source_path);
    // The open does not block, so a FIFO cannot wait for a writer; what is
    // not a regular file (a FIFO, a socket, a device without end) is refused
    // as the deploy refuses it, before a byte of it is read.
    if (!opened) return fail(CliError::io(failure, std::move(opened.error())));
    const platform::UniqueFd source = std::move(*opened);
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) return fail(CliError::io(failure, Cause::from_errno(errno)));
    if (!S_ISREG(st.st_mode)) return fail(CliError::io(failure, Cause("not a regular file")));
    // A file too large for a zip without ZIP64 is refused before any of it is read.
    if (static_cast<std::uint64_t>(st.st_size) >= platform::ZipWriter::kMaxSize) {
        return fail(CliError::io("Failed to write " + zip_path.string(),
                                 Cause("`" + file.archive_name + "` is too large for a zip archive without ZIP64")));
    }
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(CliError::io("Failed to write " + zip_path.string(), Cause::from_errno(errno)));
        }
        if (n == 0) return {};
        if (auto w = zip.write(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !w) {
            return fail(pack_error(zip_path, std::move(w.error())));
        }
    }
}

}  // namespace

namespace {

// The archive of `files`, each opened down from `root` (the skill
// directory's descriptor, or why it could not be had).
Result<void> pack(const Step<int>& root, const std::vector<SkillFile>& files, const fs::path& zip_path) {
    auto zip = platform::ZipWriter::create(zip_path);
    if (!zip) return fail(CliError::io("Failed to create " + zip_path.string(), std::move(zip.error())));
    std::optional<projects::TreeReader> reader;
    if (root) reader.emplace(*root);
    auto open_file = [&](const std::string& name) -> Step<platform::UniqueFd> {
        if (!reader) return std::unexpected(root.error());
        auto fd = reader->open(name);
        if (!fd) return std::unexpected(Cause::from_errno(fd.error()));
        return std::move(*fd);
    };
    for (const SkillFile& file : files) {
        if (auto started = zip->start_entry(file.archive_name); !started) {
            return fail(process_error(zip_path, started.error().cause));
        }
        if (auto copied = copy_into(*zip, file, open_file(file.archive_name), zip_path); !copied) return copied;
        if (auto finished = zip->finish_entry(); !finished) return fail(pack_error(zip_path, std::move(finished.error())));
    }
    if (auto finished = zip->finish(); !finished) return fail(process_error(zip_path, finished.error().cause));
    return {};
}

}  // namespace

Result<void> pack_skill_zip(const fs::path& dir, const std::vector<SkillFile>& files, const fs::path& zip_path) {
    // The skill directory is the one the user named (a link to it is
    // followed); a failure to open it is the failure to open its first file.
    const auto root = projects::open_directory(dir.string());
    return pack(root ? Step<int>(root->get()) : std::unexpected(root.error()), files, zip_path);
}

Result<void> pack_skill_zip(const projects::OpenedDir& dir, const std::vector<SkillFile>& files,
                            const fs::path& zip_path) {
    return pack(dir.fd.get(), files, zip_path);
}

}  // namespace lmr::commands::skills

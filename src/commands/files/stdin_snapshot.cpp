/*
 * Spools an input descriptor into a temporary file and reads its first bytes back for type
 * detection. The checks run from cheap to costly: a terminal, the planned size of a regular file,
 * the copy itself, then an empty result. The file belongs to a move-only owner that passes into
 * the returned `StdinUpload`, so an error return after its creation closes and unlinks it through
 * the destructor.
 */
#include "commands/files/stdin_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "commands/files/multipart_plan.hpp"
#include "platform/descriptor_copy.hpp"
#include "platform/temp_file.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::commands::files {

namespace {

constexpr std::string_view kRedirectHint = "Redirect a file, for example: `lmr files create < file.png`.";

}  // namespace

Step<TempUploadFile> create_private_temp_file(const std::filesystem::path& dir, std::string_view suffix) {
    auto made = platform::make_temp_file(dir, ".tmp", suffix);
    if (!made) return std::unexpected(std::move(made.error()));
    return TempUploadFile(std::move(made->path), made->fd, std::move(made->on_signal));
}

// The `error_code` overload makes an unusable temporary directory fall back to /tmp instead of
// throwing.
std::filesystem::path system_temp_directory() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
}

// Leaves `other` with descriptor -1 and an empty path, the two values that `release()` skips. The
// path is cleared by hand because a moved-from path need not be empty, and a leftover name would
// unlink the file under its new owner.
TempUploadFile::TempUploadFile(TempUploadFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), on_signal_(std::move(other.on_signal_)) {
    other.path_.clear();
}

TempUploadFile& TempUploadFile::operator=(TempUploadFile&& other) noexcept {
    // Without this test a self-move would delete the very file it is meant to keep.
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        other.path_.clear();
        fd_ = std::exchange(other.fd_, -1);
        on_signal_ = std::move(other.on_signal_);
    }
    return *this;
}

TempUploadFile::~TempUploadFile() { release(); }

// The signal cleanup is let go last, so it stays in force until the name is gone from disk.
// Resetting the descriptor and path makes a repeated call skip both.
void TempUploadFile::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    on_signal_.release();
}

Result<StdinUpload> snapshot_stdin_upload(int input, bool input_is_terminal, const std::filesystem::path& temp_dir) {
    if (input_is_terminal) {
        return fail(CliError::api("`lmr files create` reads file bytes from stdin unless `--external-url` is set.",
                                  std::string(kRedirectHint)));
    }
    // A regular file says its size: one too large for an upload is refused
    // before a byte of it is copied.
    struct stat st {};
    // Bytes already consumed do not count: a 100-byte file standing at offset 40 is planned as 60.
    // The planned part size is dropped, as this is just an early refusal; a pipe or a failed
    // `fstat` goes on to the copy.
    if (::fstat(input, &st) == 0 && S_ISREG(st.st_mode)) {
        off_t at = ::lseek(input, 0, SEEK_CUR);
        if (at >= 0 && st.st_size > at) {
            auto planned = plan_multipart_parts(static_cast<std::uint64_t>(st.st_size - at));
            if (!planned) return std::unexpected(std::move(planned.error()));
        }
    }
    auto file = wrap_io(create_private_temp_file(temp_dir), "Failed to create a temporary upload file");
    if (!file) return std::unexpected(std::move(file.error()));
    StdinUpload upload{{}, std::move(*file), 0};
    std::vector<char> buffer(kSnapshotBuffer);
    // The size is summed from the counts the copy reports, which also works for a pipe, whose
    // length is not known beforehand.
    auto copied = platform::copy_descriptor(input, upload.file.fd(), buffer, [&](std::size_t count) {
        upload.size += count;
        return true;
    });
    if (!copied) {
        if (copied.error().side == platform::CopyFailure::Side::Read)
            return fail(CliError::io("Failed to read file bytes from stdin", std::move(copied.error().cause)));
        return fail(CliError::io("Failed to write " + upload.file.path().string(), std::move(copied.error().cause)));
    }
    // This has to follow the copy, since a pipe shows that it is empty only by ending.
    if (upload.size == 0) return fail(CliError::api("No file bytes were received on stdin.", std::string(kRedirectHint)));
    // The head is read back from the copy: the bytes may never have passed
    // through this process.
    upload.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(upload.size, kSnapshotHead)));
    auto head = platform::read_all_at(upload.file.fd(), upload.head, 0);
    // A short read counts as a failure too: the tail of `head` would still hold the zero bytes
    // from `resize` and could mislead the type detection.
    if (!head || *head < upload.head.size()) {
        return fail(CliError::io("Failed to read " + upload.file.path().string(),
                                 head ? Cause("the copy ended early") : std::move(head.error())));
    }
    return upload;
}

Result<StdinUpload> snapshot_stdin_upload() {
    return snapshot_stdin_upload(STDIN_FILENO, ::isatty(STDIN_FILENO) == 1, system_temp_directory());
}

}  // namespace lmr::commands::files

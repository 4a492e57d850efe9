// Standard input copied to a private temporary file, so an upload of any
// size holds only its first 8 KiB (for type detection) in memory and can be
// read again part by part. The copy is the kernel's where it can be (a
// redirected file), else it goes through one buffer of 1 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/signal_cleanup.hpp"

namespace lmr::commands::files {

// The bytes of the input kept in memory for type detection.
inline constexpr std::size_t kSnapshotHead = 8192;
// The one buffer a copy that the kernel cannot make goes through.
inline constexpr std::size_t kSnapshotBuffer = std::size_t{1} << 20;

// The temporary file: created 0600 and exclusive, removed from disk when the
// owner is dropped, on every way out, and when a signal ends the process.
class TempUploadFile {
public:
    TempUploadFile(std::filesystem::path path, int fd, platform::SignalCleanup on_signal)
        : path_(std::move(path)), fd_(fd), on_signal_(std::move(on_signal)) {}
    TempUploadFile(TempUploadFile&& other) noexcept;
    TempUploadFile& operator=(TempUploadFile&& other) noexcept;
    TempUploadFile(const TempUploadFile&) = delete;
    TempUploadFile& operator=(const TempUploadFile&) = delete;
    ~TempUploadFile();

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }

private:
    void release();

    std::filesystem::path path_;
    int fd_ = -1;
    platform::SignalCleanup on_signal_;
};

// A new ".tmpXXXXXX" + `suffix` file under `dir`, made 0600 and exclusive:
// the spool, each part of an upload and the page editor's file.
Step<TempUploadFile> create_private_temp_file(const std::filesystem::path& dir, std::string_view suffix = {});

// TMPDIR, else /tmp.
std::filesystem::path system_temp_directory();

struct StdinUpload {
    // The first min(size, 8192) bytes.
    std::string head;
    // All `size` bytes; its handle stands at the end.
    TempUploadFile file;
    // Never 0.
    std::uint64_t size = 0;
};

// Copies the file descriptor `input` (standard input) into a new ".tmpXXXXXX"
// file under `temp_dir`. Refuses a terminal and an empty input with the
// redirect hint, and a regular file whose bytes from its offset on are more
// than an upload may hold before anything is copied.
Result<StdinUpload> snapshot_stdin_upload(int input, bool input_is_terminal, const std::filesystem::path& temp_dir);

// The process's standard input, into the system's temporary directory.
Result<StdinUpload> snapshot_stdin_upload();

}  // namespace lmr::commands::files

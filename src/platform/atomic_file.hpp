// The one way the program writes a file of its own (configuration, tokens,
// caches, project files): the new content goes to a temporary file in the
// same directory, is flushed to disk and is renamed over the target. A full
// disk, a size limit or a kill part-way through leaves the old file whole;
// readers never see half a file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"
#include "platform/limits.hpp"
#include "platform/signal_cleanup.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::platform {

struct WriteOptions {
    // Access rights of the written file, applied on every write (also when
    // it replaces a file with other rights). Without it a replaced file keeps
    // its rights and a new one gets the defaults (0666 less the umask).
    std::optional<mode_t> mode;
};

// Replaces the content of `path` with `bytes`. A symbolic link at `path` is
// followed, so the file it points to is replaced and the link stays.
Step<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, WriteOptions options = {});

// A failure to create a file, with the step that failed.
struct CreateError {
    enum class Stage {
        Create,  // the file exists already, or could not be made
        Write,   // the content could not be written; nothing was left behind
    };
    Stage stage;
    Cause cause;
};

// write_file_atomic, telling apart a temporary file that could not be made
// beside the target (Create) from content that could not be written or
// moved into place (Write).
std::expected<void, CreateError> replace_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                     WriteOptions options = {});
// replace_file_atomic of `name` below the directory open as `dir` (any
// descriptor of it, O_PATH included): the links at `name` are followed from
// there and the temporary file is made, renamed and removed through the
// descriptor, so no path of the directory is looked up.
std::expected<void, CreateError> replace_file_atomic_at(int dir, const std::filesystem::path& name,
                                                        std::string_view bytes, WriteOptions options = {});

// Creating a file that must not exist yet: creates `path` holding `bytes`,
// failing when anything already exists
// there. The file appears whole or not at all.
std::expected<void, CreateError> create_file_exclusive(const std::filesystem::path& path, std::string_view bytes);

// A new file written piece by piece and then put in place whole: the
// streaming form of write_file_atomic, for content too large to hold (a
// download, an entry taken out of an archive). The temporary file beside the
// target is created with its final rights before a byte is written, so a
// secret is never readable by others, not even for a moment. Dropped without
// commit(), or when a signal ends the process, the temporary file is removed.
class StagedFile {
public:
    // A temporary file beside `target` (whose symbolic links are followed),
    // created with `mode` (less the umask, then set exactly).
    static Step<StagedFile> create(const std::filesystem::path& target, mode_t mode);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    ~StagedFile();

    Step<void> write(std::string_view bytes);
    std::uint64_t size() const { return size_; }
    // The temporary file's path, to read back what was written.
    const std::filesystem::path& temp_path() const { return temp_; }
    // Flushes the file to disk and renames it over the target.
    Step<void> commit();

private:
    StagedFile(std::filesystem::path target, std::filesystem::path temp, int fd, SignalCleanup on_signal)
        : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), on_signal_(std::move(on_signal)) {}
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    SignalCleanup on_signal_;
};

// Removes the temporary files that a run killed while writing `name` in
// `dir` left behind. Missing files are no failure.
Step<void> remove_stale_temporaries(const std::filesystem::path& dir, std::string_view name);

// Creates `dir` and its missing parents; the directories made here get
// `mode` (less the umask). An existing directory is success.
Step<void> make_dirs(const std::filesystem::path& dir, mode_t mode);

// make_dirs for the program's own cache and configuration directories and
// what it keeps below them: the directories made here are the user's alone,
// exactly 0700 whatever the umask, and without the setgid bit a parent
// hands down. Directories that exist already are left as they are.
Step<void> make_private_dirs(const std::filesystem::path& dir);

// make_dirs for the directories a run makes to hold its own: those it made
// are registered, in one step with their making, to be removed if a signal
// ends the process while they are empty (the registration returned; see
// SignalCleanup::remove_empty_directories). An ordinary failure leaves
// them, as make_dirs does.
Step<SignalCleanup> make_own_dirs(const std::filesystem::path& dir, mode_t mode);

// A regular file below the directory open as `dir`, open for reading, and
// its size and access rights when it was opened. Opened without blocking,
// so a FIFO, a device or a directory is refused without waiting; refused
// too when larger than `limit`. Nothing when it does not exist.
struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
    mode_t mode = 0;
};
Step<std::optional<OpenedFile>> open_file_if_exists_at(int dir, const std::filesystem::path& name,
                                                       std::uint64_t limit = kProgramFileLimit);

// What `file` held when it was opened: its bytes from the start up to the
// size it had then (fewer where it has shrunk since), however it grows
// while it is read.
Step<std::string> read_opened_file(const OpenedFile& file);

// The whole content of one of the program's own files, or nothing when it
// does not exist. Only a regular file is read (a FIFO, a device or a
// directory is refused without blocking), and at most `limit` bytes.
Step<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path,
                                                     std::uint64_t limit = kProgramFileLimit);
// read_file_if_exists of `name` below the directory open as `dir`.
Step<std::optional<std::string>> read_file_if_exists_at(int dir, const std::filesystem::path& name,
                                                        std::uint64_t limit = kProgramFileLimit);

// The whole content of a file the user names as input (`--data @file`, an
// upload): any file that can be read, a pipe included, up to `limit` bytes;
// a longer one is refused once the limit is passed, before more is read.
Step<std::string> read_input_file(const std::filesystem::path& path, std::uint64_t limit);

// Everything up to the end of the open descriptor `fd`, refused once more
// than `limit` bytes have come. `expected`: the size it is known to have
// (a regular file's), room for which is made at once, so a large file is
// held once rather than copied as its buffer doubles.
Step<std::string> read_fd_bounded(int fd, std::uint64_t limit, std::uint64_t expected = 0);

// The cause of input refused for its size: "larger than the <n> MiB limit".
Cause size_limit_cause(std::uint64_t limit);

}  // namespace lmr::platform

// Files in the system's temporary directory (TMPDIR, else /tmp). A TempFile
// has no name: none from the start where the file system allows it
// (O_TMPFILE), else it is removed as soon as it is made (the two in one step
// that no end signal splits), so it disappears with its descriptor whatever
// way the program ends. A NamedTempFile keeps its name for a later step that
// opens it by path, and removes it when dropped or when a signal ends the
// process (platform/signal_cleanup).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "error/cli_error.hpp"
#include "platform/signal_cleanup.hpp"

namespace lmr::platform {

// The system's temporary directory as the environment names it (TMPDIR,
// else /tmp), whether or not it is one: for a message that says where a
// temporary file could not be made or written.
std::string temp_directory_name();

class TempFile {
public:
    static Step<TempFile> create();
    // The same in `dir`, its name started by `prefix`.
    static Step<TempFile> create_in(const std::filesystem::path& dir, std::string_view prefix);

    TempFile(TempFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    ~TempFile();

    Step<void> write_all(std::string_view bytes);
    // Back to the first byte, for reading what was written.
    Step<void> rewind();
    // Up to `size` bytes into `buffer`; 0 at the end.
    Step<std::size_t> read(char* buffer, std::size_t size);

    int fd() const { return fd_; }
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    friend class NamedTempFile;
    explicit TempFile(int fd) : fd_(fd) {}
    int fd_;
};

// A new file in `dir` named `prefix`, six random letters and digits, then
// `suffix`: made 0600 and exclusive, and registered for removal when a
// signal ends the process in the same step (MakingScope). Its path is `dir`
// joined with its name.
struct MadeTempFile {
    int fd = -1;
    std::filesystem::path path;
    SignalCleanup on_signal;
};
Step<MadeTempFile> make_temp_file(const std::filesystem::path& dir, std::string_view prefix,
                                  std::string_view suffix = {});

class NamedTempFile {
public:
    // `prefix` starts the name; six random letters and digits end it.
    static Step<NamedTempFile> create(std::string_view prefix);

    NamedTempFile(NamedTempFile&& other) noexcept
        : file_(std::move(other.file_)), path_(std::move(other.path_)), on_signal_(std::move(other.on_signal_)) {
        other.path_.clear();
    }
    NamedTempFile& operator=(NamedTempFile&&) = delete;
    NamedTempFile(const NamedTempFile&) = delete;
    ~NamedTempFile();

    Step<void> write_all(std::string_view bytes) { return file_.write_all(bytes); }
    const std::filesystem::path& path() const { return path_; }
    int fd() const { return file_.fd(); }

private:
    NamedTempFile(TempFile file, std::filesystem::path path, SignalCleanup on_signal)
        : file_(std::move(file)), path_(std::move(path)), on_signal_(std::move(on_signal)) {}
    TempFile file_;
    std::filesystem::path path_;
    SignalCleanup on_signal_;
};

}  // namespace lmr::platform

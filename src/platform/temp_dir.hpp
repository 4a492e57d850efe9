// A directory with a random name, made private (0700) and new, in the
// system's temporary directory (TMPDIR, else /tmp) or in a given one,
// removed with everything in it when dropped unless released first, and
// when a signal ends the process (platform/signal_cleanup).
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "error/cli_error.hpp"
#include "platform/signal_cleanup.hpp"

namespace lmr::platform {

class TempDirectory {
public:
    // `prefix` starts the directory's name ("lmr-update-").
    static Step<TempDirectory> create(std::string_view prefix);
    // The same inside `parent`: the prefix and six random letters and digits.
    static Step<TempDirectory> create_in(const std::filesystem::path& parent, std::string_view prefix);

    TempDirectory(TempDirectory&& other) noexcept
        : path_(std::move(other.path_)), on_signal_(std::move(other.on_signal_)) {
        other.path_.clear();
    }
    TempDirectory& operator=(TempDirectory&&) = delete;
    TempDirectory(const TempDirectory&) = delete;
    ~TempDirectory();

    const std::filesystem::path& path() const { return path_; }
    // Stops the removal on drop (the directory was moved or is kept); the path.
    std::filesystem::path release() {
        on_signal_.release();
        return std::exchange(path_, {});
    }
    // Keeps the directory if a signal ends the process, while it is still
    // removed on drop: for a directory that holds the user's own files
    // while they are moved (a previous copy set aside before its
    // replacement is in place).
    void keep_if_killed() { on_signal_.release(); }

private:
    TempDirectory(std::filesystem::path path, SignalCleanup on_signal)
        : path_(std::move(path)), on_signal_(std::move(on_signal)) {}
    std::filesystem::path path_;
    SignalCleanup on_signal_;
};

// A ".tmp" directory beside a destination, for unpacking before the move
// into place.
inline Step<TempDirectory> create_temp_dir_in(const std::filesystem::path& parent) {
    return TempDirectory::create_in(parent, ".tmp");
}

}  // namespace lmr::platform

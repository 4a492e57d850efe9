// A directory with a random name, made private (0700) and new, in the
// system's temporary directory (TMPDIR, else /tmp) or in a given one,
// removed with everything in it when dropped unless released first.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "error/cli_error.hpp"

namespace lmr::platform {

class TempDirectory {
public:
    // `prefix` starts the directory's name ("lmr-update-").
    static Step<TempDirectory> create(std::string_view prefix);
    // The same inside `parent`: the prefix and six random letters and digits.
    static Step<TempDirectory> create_in(const std::filesystem::path& parent, std::string_view prefix);

    TempDirectory(TempDirectory&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempDirectory& operator=(TempDirectory&&) = delete;
    TempDirectory(const TempDirectory&) = delete;
    ~TempDirectory();

    const std::filesystem::path& path() const { return path_; }
    // Stops the removal on drop (the directory was moved or is kept); the path.
    std::filesystem::path release() { return std::exchange(path_, {}); }

private:
    explicit TempDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// A ".tmp" directory beside a destination, for unpacking before the move
// into place.
inline Step<TempDirectory> create_temp_dir_in(const std::filesystem::path& parent) {
    return TempDirectory::create_in(parent, ".tmp");
}

}  // namespace lmr::platform

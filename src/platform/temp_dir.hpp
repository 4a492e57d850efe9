// A directory with a random name in the system's temporary directory
// (TMPDIR, else /tmp), removed with everything in it when dropped.
#pragma once

#include <filesystem>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::platform {

class TempDirectory {
public:
    // `prefix` starts the directory's name ("lmr-update-").
    static Step<TempDirectory> create(std::string_view prefix);

    TempDirectory(TempDirectory&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempDirectory& operator=(TempDirectory&&) = delete;
    TempDirectory(const TempDirectory&) = delete;
    ~TempDirectory();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit TempDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace lmr::platform

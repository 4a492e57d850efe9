// What the test process has open below a directory, from /proc/self/fd: a
// file removed while open shows as its old path and " (deleted)".
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace lmr::testing {

inline std::vector<std::string> open_files_under(const std::filesystem::path& dir) {
    std::vector<std::string> open;
    const std::string prefix = dir.string() + "/";
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with(prefix)) open.push_back(target);
    }
    return open;
}

}  // namespace lmr::testing

#include "platform/private_directory.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace lmr::platform {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

std::string mode_text(const struct stat& st) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// What is wrong with `st` for a directory that must be the user's alone
// (`own`) or one above it; nothing when it is fine.
std::optional<std::string> problem_of(const struct stat& st, bool own) {
    const uid_t user = ::geteuid();
    if (st.st_uid != user && (own || st.st_uid != 0)) return "owned by uid " + std::to_string(st.st_uid);
    if ((st.st_mode & kWritableByOthers) == 0) return std::nullopt;
    if (own) return "writable by others (mode " + mode_text(st) + ")";
    if ((st.st_mode & S_ISVTX) == 0) return "writable by others and not sticky (mode " + mode_text(st) + ")";
    return std::nullopt;
}

}  // namespace

std::string Exposure::text() const {
    if (!above) return "it is " + problem;
    return at.string() + " above it is " + problem;
}

Step<DirectoryCheck> check_private_directory(const fs::path& directory) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(directory.c_str(), nullptr), &::free);
    if (!resolved) return std::unexpected(Cause::from_errno(errno));
    DirectoryCheck check{fs::path(resolved.get()), std::nullopt};
    // A path without links names each directory above by its prefixes.
    for (fs::path at = check.resolved;; at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0) return std::unexpected(Cause::from_errno(errno));
        const bool above = at != check.resolved;
        if (auto problem = problem_of(st, !above)) {
            check.exposure = Exposure{at, above, std::move(*problem)};
            return check;
        }
        if (at == at.parent_path()) return check;
    }
}

}  // namespace lmr::platform

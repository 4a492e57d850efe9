// A directory the program reads a tree from (a deploy's project, a skill),
// opened once: everything after reaches it through the descriptor, so that a
// path swapped for a link to another tree meanwhile changes nothing. The
// path it was opened by stays for messages.
#pragma once

#include <filesystem>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::projects {

struct OpenedDir {
    // As the user or the process named it: messages only.
    std::filesystem::path path;
    // The directory itself (O_PATH): a base for *at calls, a working
    // directory for a child, never read as a listing.
    platform::UniqueFd fd;
    // Opened as the directory the process runs in.
    bool current = false;

    // The directory `path` names, links followed (the user named it).
    static Step<OpenedDir> open(const std::filesystem::path& path);
    // The directory the process runs in, opened as "."; `path` is the
    // current directory's path, for messages.
    static Step<OpenedDir> open_current(std::filesystem::path path);

    // `relative` below the directory ("" is the directory itself) as a path
    // for calls that take only a path: its first part is the descriptor's
    // entry in /proc/self/fd, which the kernel resolves to the opened
    // directory itself, not by any name.
    std::filesystem::path at(std::string_view relative = {}) const;
};

// True when `path` (links followed) is the directory open as `fd`: the same
// device and inode.
bool names_directory(const char* path, int fd);

}  // namespace lmr::projects

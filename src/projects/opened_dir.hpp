// A directory the program reads a tree from (a deploy's project, a skill),
// opened once: everything after reaches it through the descriptor, with the
// *at calls (and a child process started in it by the descriptor), so that a
// path swapped for a link to another tree meanwhile changes nothing. No path
// is ever made for it: the path it was opened by stays for messages only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

    // The name the directory has now in the directory above it, found in
    // that directory's listing by device and inode: its own name whatever
    // path led to it. None for the root of the file system, or when the
    // directory above cannot be listed or no longer holds it.
    std::optional<std::string> own_name() const;
    // Whether `name` below the directory can be looked at, links followed.
    bool has(const char* name) const;
};

// True when `path` (links followed) is the directory open as `fd`: the same
// device and inode.
bool names_directory(const char* path, int fd);

}  // namespace lmr::projects

// File operations below a directory that never pass through a symbolic link:
// every component is opened with openat and O_NOFOLLOW, so a link placed in
// a destination (by an earlier entry or by anyone else) cannot redirect a
// write outside it.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/cli_error.hpp"
#include "platform/dir_stream.hpp"
#include "platform/unique_fd.hpp"

namespace lmr::projects {

using Fd = platform::UniqueFd;

// The names of a relative path: empty and "." pieces dropped.
std::vector<std::string> path_components(std::string_view path);

// The process's file-creation mask, read anew on each call.
mode_t process_umask();

// Opens a directory by path, following links (the caller named it).
Step<Fd> open_directory(const std::string& path);

// Opens the directory `name` in `dir`; a link there fails.
Step<Fd> open_subdirectory(int dir, const std::string& name);

// Opens the directory `names` below `root`; with `create` the missing ones
// are made (0700 until the caller sets their mode) and, with `created`, the
// paths of those made ("a", "a/b") are appended to it. A link on the way fails.
Step<Fd> open_directory_beneath(int root, const std::vector<std::string>& names, bool create,
                                std::vector<std::string>* created = nullptr);

// Creates the regular file `name` in `dir`, replacing whatever non-directory
// stands there (a link or a file with other names is unlinked, not written
// through). Mode 0600 until the caller sets it.
Step<Fd> create_file_in(int dir, const std::string& name);

// Opens the regular file `names` below `root` for reading; a link fails.
Step<Fd> open_file_beneath(int root, const std::vector<std::string>& names);

// Opens what lies below one directory by relative paths, as a walk down from
// the directory's descriptor that takes no link on the way: a directory
// replaced by a link between a look and the open makes the open fail rather
// than lead elsewhere. The directories of the last path stay open, since
// paths come in walk order and neighbours share them.
class TreeReader {
public:
    // Borrows `root`, which must outlive the reader.
    explicit TreeReader(int root) : root_(root) {}

    // `relative` ("a/b/c", names only, else EINVAL; "" is the root) opened
    // for reading, without blocking (a FIFO does not wait for a writer) and
    // without becoming a controlling terminal; the errno value on failure
    // (ELOOP for a link at the end; ENOTDIR, or ELOOP on older kernels, for a
    // link or a file on the way).
    std::expected<Fd, int> open(std::string_view relative);

private:
    // The directory holding the last name of `relative`.
    std::expected<int, int> parent_of(std::string_view relative, std::string_view& name);

    int root_;
    struct Open {
        std::string name;
        Fd fd;
    };
    std::vector<Open> chain_;
};

// The types of the names below one directory, learnt from the listing of
// their own directory: one read of a directory instead of a look at each of
// its files, for paths that come grouped by directory (as a sorted listing
// does). Only the directory of the last path is kept.
class ListedTypes {
public:
    // Borrows `root`, which must outlive it.
    explicit ListedTypes(int root) : reader_(root) {}

    // The type of `relative` ("a/b/c", names only) as its directory lists
    // it, without following a link; nothing when the listing cannot tell
    // (a link or a missing directory on the way, a name not listed), and the
    // caller looks itself.
    std::optional<platform::DirStream::Type> type_of(std::string_view relative);

private:
    TreeReader reader_;
    std::optional<std::string> directory_;  // the one listed, if any
    bool readable_ = false;
    std::vector<std::pair<std::string, platform::DirStream::Type>> names_;  // sorted by name
};

// Writes all of `bytes` to `fd`.
Step<void> write_all(int fd, std::string_view bytes);

// Copies everything `from` holds to `to`.
Step<void> copy_fd(int from, int to);

}  // namespace lmr::projects

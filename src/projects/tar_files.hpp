// Files on disk into tar entries, and the one way our archives are made: a
// tar stream gzip-compressed (level 6, no name, time 0) on a thread of its
// own while the files are read, into one buffer or a temporary file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "error/cli_error.hpp"
#include "platform/temp_file.hpp"
#include "projects/tar_writer.hpp"

namespace lmr::projects {

// Adds the open file `fd` (whose status is `st`) under `name`: a regular
// file with its content, a directory as an entry without content; anything
// else is refused unread. The mode keeps only whether the owner may write
// (644/444, 755/555); owner 0, the file's mtime.
Step<void> add_opened_entry(TarWriter& tar, int fd, const struct stat& st, const std::string& name);

// add_opened_entry of what `path` names below the directory open as `dir`
// (AT_FDCWD: a path as the process names it), links followed.
Step<void> add_entry_at(TarWriter& tar, int dir, const std::filesystem::path& path, const std::string& name);

// add_entry_at of a path as the process names it.
Step<void> add_path_entry(TarWriter& tar, const std::filesystem::path& path, const std::string& name);

// Runs `fill` over a tar writer whose output is compressed into the buffer
// returned, after the end-of-archive marker and the gzip trailer.
Result<std::string> build_tar_gz(const std::function<Result<void>(TarWriter&)>& fill);

// A compressed archive in a temporary file without a name (0600, in the
// system's temporary directory): it goes with its descriptor, whatever way
// the program ends. Its bytes are the first `size` of the file.
struct ArchiveFile {
    platform::TempFile file;
    std::uint64_t size = 0;
};

// build_tar_gz into a temporary file: the archive is never held in memory.
Result<ArchiveFile> build_tar_gz_file(const std::function<Result<void>(TarWriter&)>& fill);

}  // namespace lmr::projects

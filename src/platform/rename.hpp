// Moving a file or directory to a name that must still be free: plain
// rename(2) would silently replace an existing file or empty directory.
#pragma once

#include <filesystem>

namespace lmr::platform {

// Renames `from` to `to` unless something (even a dangling link or an empty
// directory) is at `to`. Where the file system cannot promise that in one
// step, a look first (which leaves a short window). 0, or the errno value
// (EEXIST when `to` is taken).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace lmr::platform

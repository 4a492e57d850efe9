// The target of a symbolic link named below a directory descriptor, the one
// way the program reads a link: a name is looked up from the directory it
// was found in, not by a path that may lead elsewhere by now.
#pragma once

#include <expected>
#include <string>

namespace lmr::platform {

// The target of the link `name` below `dir` (AT_FDCWD: a path as the
// process names it), however long; the errno value on failure.
std::expected<std::string, int> read_link_at(int dir, const char* name);

}  // namespace lmr::platform

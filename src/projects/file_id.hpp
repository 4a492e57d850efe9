// What tells one file from another: its device and inode, whatever name or
// link led to it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>

namespace lmr::projects {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};

inline FileId file_id(const struct stat& st) { return {st.st_dev, st.st_ino}; }

}  // namespace lmr::projects

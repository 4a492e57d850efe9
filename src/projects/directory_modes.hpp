// The modes of the directories an unpacking leaves, as an unpacking tool
// gives them: a directory the archive has an entry for gets that entry's
// permission bits (never a set-id or sticky bit), any other directory it
// makes (a missing parent, a copy standing in for a link) gets 0777; both
// masked by the umask. A directory that stood there before and has no entry
// keeps its mode. While the unpacking runs every directory stays open to its
// owner, so that one the archive marks read-only can still be filled; the
// final modes are applied at the end, deepest first.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "error/cli_error.hpp"
#include "projects/safe_fs.hpp"

namespace lmr::projects {

class DirectoryModes {
public:
    // Reads the umask once, for the whole unpacking.
    DirectoryModes();

    // Opens the directory `names` below `root` (never through a link),
    // making the missing ones and noting them for the default mode.
    Step<Fd> open(int root, const std::vector<std::string>& names);

    // The archive's entry for the directory `names`, open as `dir`: its
    // mode becomes the directory's final one.
    Step<void> take_entry_mode(int dir, const std::vector<std::string>& names, mode_t entry_mode);

    // Gives every noted directory below `root` its final mode.
    Step<void> apply(int root) const;

    mode_t umask() const { return mask_; }

private:
    mode_t mask_;
    // Relative path ("a/b") to final mode; a path sorts before all below it.
    std::map<std::string, mode_t> modes_;
};

}  // namespace lmr::projects

// Where a link leads, told through directory descriptors: no path of the
// tree it lies in is looked up, so the answer is about the tree that was
// opened, wherever its paths lead by now.
#pragma once

#include <expected>
#include <string>

#include "projects/file_id.hpp"

namespace lmr::projects {

// True when what `name` below the directory open as `dir` leads to, every
// link followed, is the directory `root` or lies below it (as its canonical
// path would lie inside `root`'s): the directory that finally holds it is
// walked up by ".." until `root` or the top of the file system. The errno
// value when a link cannot be followed (it dangles, or links loop).
std::expected<bool, int> leads_within(int dir, std::string name, FileId root);

}  // namespace lmr::projects

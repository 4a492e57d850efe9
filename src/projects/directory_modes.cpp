/*
 * Records a final mode per relative path as directories are opened and entries read, and sets
 * those modes only in a last pass, since a mode such as 0555 set early would stop the owner adding
 * files.
 */
#include "projects/directory_modes.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "output/visible_controls.hpp"
#include "projects/archive_paths.hpp"

namespace lmr::projects {

DirectoryModes::DirectoryModes() : mask_(process_umask()) {}

Step<Fd> DirectoryModes::open(int root, const std::vector<std::string>& names) {
    std::vector<std::string> created;
    auto dir = open_directory_beneath(root, names, true, &created);
    // A path already noted keeps its mode, so one taken from an entry is not lost to the default,
    // which is 0755 under a umask of 022.
    for (auto& path : created) modes_.emplace(std::move(path), 0777 & ~mask_);
    return dir;
}

Step<void> DirectoryModes::take_entry_mode(int dir, const std::vector<std::string>& names, mode_t entry_mode) {
    const mode_t mode = entry_mode & 0777 & ~mask_;
    modes_.insert_or_assign(join_components(names), mode);
    // The owner's bits are added only for now: an entry of 0555 makes the directory 0755 here,
    // while 0555 is what apply will set.
    if (::fchmod(dir, mode | 0700) != 0) return std::unexpected(Cause::from_errno(errno));
    return {};
}

Step<void> DirectoryModes::apply(int root) const {
    // In reverse order every directory comes before its parent, which stays
    // searchable until its own turn.
    for (auto it = modes_.rbegin(); it != modes_.rend(); ++it) {
        auto dir = open_directory_beneath(root, path_components(it->first), false);
        if (!dir) return std::unexpected(std::move(dir.error()).caused_by(Cause("at " + output::shown_path(it->first))));
        if (::fchmod(dir->get(), it->second) != 0)
            return std::unexpected(Cause::from_errno(errno).caused_by(Cause("at " + output::shown_path(it->first))));
    }
    return {};
}

}  // namespace lmr::projects

// The bundle a local build deploys: the build output at the top, the
// project's package.json, the lockfiles and a node_modules tree, as one
// gzip-compressed tar archive held in memory.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "error/cli_error.hpp"
#include "projects/opened_dir.hpp"
#include "projects/tar_writer.hpp"

namespace lmr::projects {

// A directory of the bundle as it is reached (`at`) and as messages name it
// (`shown`): the same path, or for a directory opened once the path through
// its descriptor and the path it was opened by.
struct BundleDir {
    BundleDir(std::filesystem::path path) : at(path), shown(std::move(path)) {}
    BundleDir(const OpenedDir& dir) : at(dir.at()), shown(dir.path) {}
    std::filesystem::path at;
    std::filesystem::path shown;
};

// With `use_existing`, `dependency_root`'s node_modules is the project's own
// and is packed as it is, links followed wherever they lead; otherwise it
// was freshly installed and may hold only links that stay inside it.
Result<std::string> pack_bundle_archive(const BundleDir& project_dir, const BundleDir& dependency_root, bool use_existing);

// Appends to `paths` what is below `directory` of a freshly installed
// `root` node_modules, relative to `root` (nothing skipped, hidden and nested
// directories included). A link is listed itself, once it is shown to be
// relative and to stay inside `root`.
Result<void> list_dependency_files(const std::filesystem::path& root, const std::filesystem::path& directory,
                                   std::vector<std::string>& paths);

// Canonical directories already written, with the archive name each took.
using SeenDirectories = std::map<std::filesystem::path, std::string>;

// Writes `source` and what it holds under `archive_name`, links followed. A
// directory reached a second time becomes a link to where it was written
// first, so a tree of links (or a cycle) is stored once.
Result<void> append_installed_tree(TarWriter& tar, const std::filesystem::path& source, const std::string& archive_name,
                                   SeenDirectories& seen);

// The target of a link at `name` to the directory written as `recorded`,
// relative to `name`'s parent ("." when they are the same place).
std::string relative_link_target(const std::string& name, const std::string& recorded);

}  // namespace lmr::projects

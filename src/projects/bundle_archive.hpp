// The bundle a local build deploys: the build output at the top, the
// project's package.json, the lockfiles and a node_modules tree, as one
// gzip-compressed tar archive held in memory.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "error/cli_error.hpp"
#include "projects/file_id.hpp"
#include "projects/opened_dir.hpp"
#include "projects/tar_writer.hpp"

namespace lmr::projects {

// With `use_existing`, `dependency_root` is the project itself, whose
// node_modules is packed as it is: reached from the project's descriptor
// and followed wherever its links lead. Otherwise `dependency_root` is the
// private directory of a fresh install, whose node_modules is read from its
// descriptor and may hold only links that stay inside it.
// Everything else of the project (dist, package.json) is reached through its
// descriptor.
Result<std::string> pack_bundle_archive(const OpenedDir& project, const OpenedDir& dependency_root, bool use_existing);

// Directories already written (by device and inode), with the archive name
// each took.
using SeenDirectories = std::map<FileId, std::string>;

// Writes what `name` below the directory open as `dir` leads to, links
// followed, and what it holds, under `archive_name`; `shown` names it in
// messages. A directory reached a second time becomes a link to where it was
// written first, so a tree of links (or a cycle) is stored once.
Result<void> append_installed_tree(TarWriter& tar, int dir, const std::string& name, const std::string& shown,
                                   const std::string& archive_name, SeenDirectories& seen);

// The target of a link at `name` to the directory written as `recorded`,
// relative to `name`'s parent ("." when they are the same place).
std::string relative_link_target(const std::string& name, const std::string& recorded);

}  // namespace lmr::projects

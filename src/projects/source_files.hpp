// Which files of a worker or app project make up its deployed source: the
// exclusion rule and the listing (git or a directory walk).
//
// Entries are relative paths kept as the file system's bytes, so a name that
// is not UTF-8 is still opened by its own name; only its name inside the
// archive is made readable (see source_archive).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"

namespace lmr::projects {

// Files that are never deployed: dependencies, build output, the project
// files of the workers command and local environment files.
bool is_excluded_deploy_path(std::string_view path);

// Appends the entries below the directory open as `root` (any descriptor of
// it, O_PATH included, which `path` names in messages) to `entries`, relative
// to it. Links are entries and are not followed; "dist", "node_modules" and
// hidden directories are not entered. With `skip_excluded` the exclusion rule
// drops entries and links are looked at themselves; without it links are
// followed. The walk goes down by descriptors.
Result<void> walk_project_files(int root, const std::string& path, std::vector<std::string>& entries,
                                bool skip_excluded);

// The candidates of a deploy, in the listing's order. `plain` marks, by
// index, the entries the walk found to be no link and no directory in the
// project's own directories, which are their own targets; a git listing
// leaves it empty.
struct SourceCandidates {
    std::vector<std::string> entries;
    std::vector<bool> plain;
};

// The candidates of a worker deploy in the project open as `project` (named
// `path` in messages): what git lists (tracked and untracked, ignored files
// left out), or the walk when `no_git` is set or git fails. Git runs in the
// directory opened, whatever its path leads to by then.
Result<SourceCandidates> list_worker_source_files(int project, const std::string& path, bool no_git);

// The candidates of an app deploy in git mode; here a git failure is an error.
Result<SourceCandidates> list_app_source_files(int project);

// `name` below `directory`, as text: the many paths made while packing are
// not worth a std::filesystem::path each.
std::string joined_text(const std::string& directory, std::string_view name);

// True when `path` is `root` or lies below it, component by component.
bool is_within_directory(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace lmr::projects

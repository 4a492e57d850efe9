// Which files of a worker or app project make up its deployed source: the
// exclusion rule, the listing (git or a directory walk) and the check that
// an entry stays inside the project.
//
// Entries are relative paths kept as the file system's bytes, so a name that
// is not UTF-8 is still opened by its own name; only its name inside the
// archive is made readable (see source_archive).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/cli_error.hpp"

namespace lmr::projects {

// Files that are never deployed: dependencies, build output, the project
// files of the workers command and local environment files.
bool is_excluded_deploy_path(std::string_view path);

// Appends the entries below `directory` to `entries`, relative to `root`.
// Links are entries and are not followed; "dist", "node_modules" and hidden
// directories are not entered. With `skip_excluded` the exclusion rule drops
// entries and links are looked at themselves; without it links are followed.
Result<void> walk_project_files(const std::filesystem::path& root, const std::filesystem::path& directory,
                                std::vector<std::string>& entries, bool skip_excluded);

// The candidates of a worker deploy: what git lists (tracked and untracked,
// ignored files left out), or the walk when `no_git` is set or git fails.
Result<std::vector<std::string>> list_worker_source_files(const std::filesystem::path& project_dir, bool no_git);

// The candidates of an app deploy in git mode; here a git failure is an error.
Result<std::vector<std::string>> list_app_source_files(const std::filesystem::path& project_dir);

// `name` below `directory`, as text: the many paths made while packing are
// not worth a std::filesystem::path each.
std::string joined_text(const std::string& directory, std::string_view name);

// The canonical paths of the project's directories met while resolving, by
// their entry text ("" is the project itself).
using ResolvedDirectories = std::unordered_map<std::string, std::string>;

struct ResolvedSource {
    std::string path;        // canonical
    bool directory = false;  // links followed
};

// The canonical path of `entry`, which must be a plain relative path that,
// links followed, stays inside the project; `directories` carries what one
// entry learnt to the next entries of the same project. An entry that is not a link, in a directory already met,
// costs one `lstat` (none when the caller hands in the one it made): its
// canonical path is its directory's and its name. Only links, and whatever
// the `lstat` does not explain, are canonicalised component by component.
Result<ResolvedSource> resolve_source_entry(const std::filesystem::path& project_dir,
                                            const std::filesystem::path& canonical_project_dir, std::string_view entry,
                                            ResolvedDirectories& directories, const struct stat* entry_lstat = nullptr);

// True when `path` is `root` or lies below it, component by component.
bool is_within_directory(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace lmr::projects

// The small steps of scaffolding a new project on disk that the new-project
// commands share: whether git is there and whether a directory already lies
// in a repository, `git init`, the dependency install, which files would be
// overwritten, and removing a file the template must not leave behind.
// Children run without a shell, their output discarded.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "projects/package_manager.hpp"

namespace lmr::projects {

// `git --version` starts and exits with 0.
bool is_git_available();

// git, run in `directory`, says it is inside a work tree, or else that it is
// a bare repository. False whenever git is missing or says anything else.
bool is_inside_git_repository(const std::filesystem::path& directory);

// The paths, in the given order, for which something exists below
// `directory`, links followed (a dangling link does not count); empty when
// the directory does not exist.
std::vector<std::string> find_conflicting_files(const std::filesystem::path& directory,
                                                const std::vector<std::string>& relative_paths);

// The same, but a name counts when any entry stands there, a dangling link
// included: what unpacking would replace.
std::vector<std::string> find_present_entries(const std::filesystem::path& directory,
                                              const std::vector<std::string>& names);

// `git init` in `directory`: whether it exited with 0; Io "Failed to run git
// init" when git cannot be started.
Result<bool> run_git_init(const std::filesystem::path& directory);

// "npm" / "pnpm" / "bun".
std::string_view package_manager_name(ProjectPackageManager manager);

// `<manager> install` in `directory`, standard input inherited: whether it
// exited with 0; IoWithHint "Failed to run <manager> install" when the
// manager cannot be started.
Result<bool> package_manager_command(const std::filesystem::path& directory, ProjectPackageManager manager);

// Whether an executable regular file named like the manager lies in a PATH
// directory (relative entries taken from `directory`). `path_variable` is
// the value of PATH, absent when unset.
bool is_package_manager_on_path(ProjectPackageManager manager, const std::filesystem::path& directory,
                                const std::optional<std::string>& path_variable);

// Removes whatever stands at `path` when something exists there (links
// followed); a failure is only a warning.
void remove_existing_file(output::Console& console, const std::filesystem::path& path);

}  // namespace lmr::projects

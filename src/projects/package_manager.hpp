// Which Node package manager a worker project uses, so that its tools run
// through the project's own runner: the nearest directory, from the start up
// to the top of the git work tree, that names one in package.json or holds
// a lock file decides.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace lmr::projects {

enum class ProjectPackageManager : std::uint8_t { Npm, Pnpm, Bun };

// Never fails: files that cannot be read or parsed count as absent. The
// parents come from the path's text, so a relative start ends at the current
// directory and an absolute one at "/".
ProjectPackageManager detect_package_manager(const std::filesystem::path& start);

// "npx", "pnpm", "bunx".
std::string_view runner_program(ProjectPackageManager manager);
// What goes between the runner and the package: "--yes", "dlx", nothing.
std::vector<std::string_view> runner_arguments(ProjectPackageManager manager);
// Shown when the runner cannot be started.
std::string_view install_hint(ProjectPackageManager manager);

}  // namespace lmr::projects

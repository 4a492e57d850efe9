// The template archive of a new as-code project, held in memory: listing its
// top-level names and unpacking it into the project directory. Entries lie
// below the repository's top folder, which is dropped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"

namespace lmr::projects {

// Unpacks regular files and directories into `destination`, which must
// exist; links become copies of their targets when those lie inside it.
// Nothing is ever written through a link standing in the destination.
Result<void> extract_template_archive(std::string_view archive, const std::filesystem::path& destination);

// Copies the tree `source` into `destination` (created when missing). A
// directory that is the destination or one of its ancestors is left out, so
// a link pointing up cannot make the copy descend into itself.
Result<void> copy_directory_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// The distinct top-level names below the top folder, in no set order; what
// was read before damage, or nothing.
std::vector<std::string> list_template_archive_paths(std::string_view archive);

}  // namespace lmr::projects

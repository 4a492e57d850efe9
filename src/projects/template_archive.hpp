// The template archive of a new as-code project, held in memory: listing its
// top-level names, checking it against the size and entry limits, and
// unpacking it into the project directory. Entries lie below the
// repository's top folder, which is dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"

namespace lmr::projects {

// Refuses, before anything is written, an archive whose file entries state
// more than `max_bytes` of content together or that holds more than
// `max_entries` entries below its top folder (the template limit errors);
// else gives the distinct top-level names below the top folder, sorted.
Result<std::vector<std::string>> check_template_archive_limits(std::string_view archive, std::uint64_t max_bytes,
                                                               std::uint64_t max_entries);

// Unpacks regular files and directories into `destination`, which must
// exist; links become copies of their targets when those lie inside it.
// Nothing is ever written through a link standing in the destination. The
// bytes written, copies included, stay within `max_bytes` and the entries
// and copies within `max_entries`; reaching a limit stops the unpacking.
Result<void> extract_template_archive(std::string_view archive, const std::filesystem::path& destination,
                                      std::uint64_t max_bytes, std::uint64_t max_entries);

// Copies the tree `source` into `destination` (created when missing). A
// directory that is the destination or one of its ancestors is left out, so
// a link pointing up cannot make the copy descend into itself.
Result<void> copy_directory_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// The distinct top-level names below the top folder, in no set order; what
// was read before damage, or nothing.
std::vector<std::string> list_template_archive_paths(std::string_view archive);

}  // namespace lmr::projects

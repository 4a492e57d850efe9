// The second pass: unpack a sanitised archive into a destination and turn
// its links into copies, checking before and after that nothing (not even a
// link already present in the destination) leads outside it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "error/cli_error.hpp"
#include "projects/archive_sanitize.hpp"

namespace lmr::projects {

// Creates `destination` when missing; returns the archive's entry count.
Result<std::uint64_t> extract_archive_safely(SanitizedArchive archive, const std::filesystem::path& destination);

}  // namespace lmr::projects

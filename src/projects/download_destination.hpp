// Where `workers download` may write a worker's source: a new directory, or
// an existing empty one that is not the current directory and not a link.
#pragma once

#include <filesystem>
#include <optional>

#include "error/cli_error.hpp"

namespace lmr::projects {

// `ignored_path` (the staging directory, which may lie inside the
// destination) does not count as content.
Result<void> check_download_destination(const std::filesystem::path& destination,
                                        const std::optional<std::filesystem::path>& ignored_path = std::nullopt);

}  // namespace lmr::projects

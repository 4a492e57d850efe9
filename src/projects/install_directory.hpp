// Where a local build's production install runs: a new private directory
// of the program's cache directory, made only where no other user can
// change what is in it, and kept open from the moment it is made so that
// its bundle is packed from the directory the install ran in.
#pragma once

#include <filesystem>

#include "base/env.hpp"
#include "error/cli_error.hpp"
#include "platform/temp_dir.hpp"
#include "projects/opened_dir.hpp"

namespace lmr::projects {

// The cache directory, made if missing, once it is shown to be one that
// only the user can change (platform/private_directory); refused, naming
// what is wrong, before anything is built or staged.
Result<std::filesystem::path> private_cache_dir(const EnvVars& env);

struct InstallDirectory {
    // Removed with everything in it when dropped.
    platform::TempDirectory made;
    // The directory as it was when made.
    OpenedDir opened;
};

// A new `lmr-bundle-XXXXXX` (0700) in `cache`, as private_cache_dir gave it.
Result<InstallDirectory> make_install_directory(const std::filesystem::path& cache);

}  // namespace lmr::projects

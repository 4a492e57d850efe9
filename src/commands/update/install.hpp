// The local half of self-update: checking the downloaded archive against its
// published digest, taking the executable out of it, and putting it in the
// place of the running one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/limits.hpp"

namespace lmr::commands::update {

// The running program's file, as the system reports it.
Result<std::filesystem::path> current_executable_path();

// True when a Node package manager manages this installation: the program
// lies below node_modules, or the `lmr` found on PATH is a symbolic link.
// Never fails: anything that cannot be found out counts as no.
bool is_package_manager_install();

// Compares the SHA-256 digest of the archive with the first word of the
// checksum file (any case).
Result<void> verify_archive_checksum(const std::filesystem::path& archive, std::string_view archive_name,
                                     std::string_view checksum_text);

// Takes the new executable, the archive's `entry`, out of `archive` and puts
// it in place of the one at `current_path`. It is streamed into a file
// beside the current one (with its final rights from the start, and a size
// limit against a decompression bomb) and then renamed over it, so the
// installed program is at every moment either the old one or the new one
// whole, never missing. An entry that is missing, empty or not a program for
// this machine (an ELF file of another kind, or anything but a script) is
// refused and the old program stays. `base_url` is the install host, named in
// the advice given when the directory is not writable.
Result<void> install_release_executable(const std::filesystem::path& archive, std::string_view entry,
                                        const std::filesystem::path& current_path, std::string_view base_url,
                                        std::uint64_t limit = platform::kDownloadLimit);

}  // namespace lmr::commands::update

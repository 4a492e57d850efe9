// The first pass over a downloaded archive: read it whole, check every path,
// enforce the size and entry limits, and copy the accepted files and
// directories into a fresh tar file. Links are not copied; each becomes a
// record that extraction later turns into a plain copy of its target.
// Nothing reaches a user's directory before this pass has succeeded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "error/cli_error.hpp"
#include "platform/temp_file.hpp"
#include "projects/archive_kind.hpp"
#include "projects/archive_paths.hpp"

namespace lmr::projects {

// A link entry: its relative path and the archive-relative path it points to.
struct ArchiveLink {
    std::string path;
    std::string target;
};

struct SanitizedArchive {
    // The distinct first components of the accepted entries, sorted.
    std::vector<std::string> top_level_names;
    std::vector<ArchiveLink> links;
    std::uint64_t remaining_bytes = 0;
    std::uint64_t remaining_entries = 0;
    ArchiveKind kind = ArchiveKind::Template;
    // The sanitised tar: regular files and directories only; gone when dropped.
    platform::TempFile sanitized_file;
    std::uint64_t entry_count = 0;
};

// The decompressed stream may not exceed this, headers and padding included.
inline constexpr std::uint64_t kDecompressedStreamCap = 1'073'741'824;

Result<SanitizedArchive> sanitize_archive(const std::filesystem::path& archive_file, const PathRule& path_rule,
                                          std::uint64_t max_bytes, std::uint64_t max_entries, ArchiveKind kind);

}  // namespace lmr::projects

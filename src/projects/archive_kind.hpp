// Which downloaded archive is being handled: a project template, a worker's
// stored source or a skill's archive. It words every archive message and the
// hint of the size limits.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::projects {

enum class ArchiveKind : std::uint8_t { Template, Source, Skill };

// "Template" / "Source" / "Skill": the form that starts a sentence.
std::string_view capitalised(ArchiveKind kind);
// "template" / "source" / "skill": the form inside a sentence.
std::string_view lower_case(ArchiveKind kind);
std::string_view limit_hint(ArchiveKind kind);

// "{Kind} archive exceeds the {N} MiB download limit."
CliError download_limit_error(ArchiveKind kind, std::uint64_t limit_bytes);
// "{Kind} contents exceed the {N} MiB extraction limit."
CliError extraction_limit_error(ArchiveKind kind, std::uint64_t limit_bytes);
// "{Kind} contains more than {N} entries."
CliError entry_limit_error(ArchiveKind kind, std::uint64_t max_entries);
// "{Kind} link copies exceed the extraction limit." (`entries` false) or
// "... the entry limit." (`entries` true): the copies links stand for.
CliError link_copy_limit_error(ArchiveKind kind, bool entries);
// Takes the copy a link stands for (`size` bytes, one entry) from what an
// unpacking may still write, or fails with the link-copy limit error.
Result<void> take_link_copy(ArchiveKind kind, std::uint64_t& bytes_left, std::uint64_t& entries_left, std::uint64_t size);

// The download limit of templates and stored sources, and the unpacking
// limits every downloaded archive is held to.
inline constexpr std::uint64_t kDownloadLimitBytes = 104'857'600;
inline constexpr std::uint64_t kExtractedLimitBytes = 536'870'912;
inline constexpr std::uint64_t kEntryLimit = 100'000;

// A running total of sizes that an archive states, stopped at the largest
// value rather than wrapped, so that no stated size can bring it back under
// a limit.
inline std::uint64_t saturating_add(std::uint64_t total, std::uint64_t more) {
    return more > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max() : total + more;
}

}  // namespace lmr::projects

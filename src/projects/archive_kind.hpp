// Which downloaded archive is being handled: a project template or a
// worker's stored source. It words every archive message and the hint of the
// size limits.
#pragma once

#include <cstdint>
#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::projects {

enum class ArchiveKind : std::uint8_t { Template, Source };

// "Template" / "Source": the form that starts a sentence.
std::string_view capitalised(ArchiveKind kind);
// "template" / "source": the form inside a sentence.
std::string_view lower_case(ArchiveKind kind);
std::string_view limit_hint(ArchiveKind kind);

// "{Kind} archive exceeds the {N} MiB download limit."
CliError download_limit_error(ArchiveKind kind, std::uint64_t limit_bytes);
// "{Kind} contents exceed the {N} MiB extraction limit."
CliError extraction_limit_error(ArchiveKind kind, std::uint64_t limit_bytes);

// The limits both downloads are held to.
inline constexpr std::uint64_t kDownloadLimitBytes = 104'857'600;
inline constexpr std::uint64_t kExtractedLimitBytes = 536'870'912;
inline constexpr std::uint64_t kEntryLimit = 100'000;

}  // namespace lmr::projects

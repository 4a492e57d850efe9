// Fetching a worker's stored source or a template archive: one GET streamed
// into a named temporary file under a size ceiling, with a spinner. What is
// inside the archive is the sanitising pass's concern, not this one's.
#pragma once

#include <cstdint>
#include <string>

#include "api/http.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "platform/temp_file.hpp"
#include "projects/archive_kind.hpp"

namespace lmr::projects {

// Sends `GET url` (no credentials) through `http`, which should have no time
// limit: an archive of many megabytes may take long. The file, ".tmp" and six
// random characters in the system's temporary directory, holds the whole
// body and is removed when dropped; on every failure nothing is left behind.
// A body larger than `max_bytes`, announced or counted, never reaches the
// file beyond the limit.
Result<platform::NamedTempFile> fetch_source_archive(output::Console& console, const api::HttpClient& http,
                                                     const std::string& url, std::uint64_t max_bytes, ArchiveKind kind);

}  // namespace lmr::projects

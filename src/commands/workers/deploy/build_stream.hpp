// The server build's log, streamed as one JSON line per event while the
// build runs: output lines are shown as they come ("[build:out]",
// "[build:err]"), the last result line decides the outcome, and an error
// line ends the deploy at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_client.hpp"
#include "error/cli_error.hpp"
#include "output/line_batch.hpp"
#include "output/styled_stderr.hpp"
#include "records/stream_lines.hpp"

namespace lmr::commands::workers {

// What one build stream keeps between its lines.
struct BuildStreamState {
    // "Worker" or "App": words the build-failed errors.
    std::string_view kind_word;
    // The latest result line; none until one arrives.
    std::optional<records::BuildResult> result;
};

// Handles one line (its line feed removed): blank lines and lines that do
// not read as a build line are skipped; log data is shown line by line, each
// trimmed and prefixed; a result is kept; an error is shown and returned.
// What is shown is gathered in `batch`.
Result<void> handle_build_stream_line(std::string_view line, output::LineBatch& batch, BuildStreamState& state);
// The same for one line alone, written at once.
Result<void> handle_build_stream_line(std::string_view line, output::StyledStderr& err, BuildStreamState& state);

// The build log of `reply` read as it comes, the lines of each piece shown
// together on `err` once the piece has been read; a body that breaks off is
// "Failed to read build stream".
Result<void> read_build_stream(api::Response& reply, output::StyledStderr& err, BuildStreamState& state);

// After the last line: the run ID (possibly none) of a successful build, or
// the build-failed error.
Result<std::optional<std::string>> check_build_result(const BuildStreamState& state);

}  // namespace lmr::commands::workers

// The server build's log, streamed as one JSON line per event while the
// build runs: output lines are shown as they come ("[build:out]",
// "[build:err]"), the last result line decides the outcome, and an error
// line ends the deploy at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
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
Result<void> handle_build_stream_line(std::string_view line, output::StyledStderr& err, BuildStreamState& state);

// After the last line: the run ID (possibly none) of a successful build, or
// the build-failed error.
Result<std::optional<std::string>> check_build_result(const BuildStreamState& state);

// Cuts a body that arrives in pieces into lines at each line feed. Only the
// newly arrived piece is searched, and only the unfinished tail is held, so a
// long line split into many pieces costs its length, not its length squared.
class LineSplitter {
public:
    // `limit`: the longest line held; a longer one is refused.
    explicit LineSplitter(std::size_t limit) : limit_(limit) {}

    // Hands every line that `chunk` completes to `on_line` (which returns a
    // Result<void>); the first error stops and is returned. A line that grows
    // past the limit gives an Http error built by `too_long`.
    template <class OnLine>
    Result<void> feed(std::string_view chunk, OnLine&& on_line) {
        std::size_t start = 0;
        for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n', start)) {
            std::string_view piece = chunk.substr(start, end - start);
            start = end + 1;
            if (pending_.empty()) {
                if (piece.size() > limit_) return fail(too_long());
                if (auto handled = on_line(piece); !handled) return handled;
                continue;
            }
            if (pending_.size() + piece.size() > limit_) return fail(too_long());
            pending_.append(piece);
            auto handled = on_line(std::string_view(pending_));
            pending_.clear();
            if (!handled) return handled;
        }
        std::string_view tail = chunk.substr(start);
        if (pending_.size() + tail.size() > limit_) return fail(too_long());
        pending_.append(tail);
        return {};
    }

    // The bytes after the last line feed, handed over once (also when empty).
    template <class OnLine>
    Result<void> finish(OnLine&& on_line) {
        std::string last = std::move(pending_);
        pending_.clear();
        return on_line(std::string_view(last));
    }

private:
    CliError too_long() const;

    std::size_t limit_;
    std::string pending_;
};

}  // namespace lmr::commands::workers

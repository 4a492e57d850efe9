/*
 * Splits a streamed reply into lines and passes them to a sink while the body arrives. The
 * callback given to `reply.stream` feeds a LineSplitter and parks the first failure in `stopped`,
 * which outlives the transfer and is looked at before the transfer's own result. What follows the
 * last line feed is handed over once the stream has ended well.
 */
#include "api/reply_lines.hpp"

#include <limits>

#include "base/line_splitter.hpp"
#include "platform/atomic_file.hpp"

namespace lmr::api {

Result<void> read_stream_lines(Response& reply, const ReplyLineSink& on_line, std::string_view read_failure,
                               std::size_t line_limit, const std::function<void()>& after_piece) {
    LineSplitter lines;
    std::optional<CliError> stopped;
    auto too_long = [&] {
        Cause limit = platform::size_limit_cause(line_limit);
        std::string hint = "A line of the stream is " + limit.text() + ".";
        return CliError::http(std::string(read_failure), std::move(hint), std::move(limit));
    };
    auto streamed = reply.stream(
        [&](std::string_view piece) -> Step<void> {
            lines.append(piece);
            // Each line is measured whole, so one whose end came in the piece
            // that took it past the limit is refused like one still waiting.
            while (!stopped) {
                auto line = lines.next_line();
                if (!line) {
                    // A line still waiting for its end is measured after each piece: with a limit
                    // of 10, ten pending bytes may wait for more, eleven stop the stream.
                    if (lines.pending().size() > line_limit) stopped = too_long();
                    break;
                }
                if (line->size() > line_limit) {
                    stopped = too_long();
                } else if (auto handled = on_line(*line); !handled) {
                    stopped = std::move(handled.error());
                }
            }
            if (after_piece) after_piece();
            if (stopped) return std::unexpected(Cause("the stream was stopped"));
            return {};
        },
        std::numeric_limits<std::uint64_t>::max());
    // Tested before `streamed`, which has failed too by now: its cause says only that the stream
    // was stopped and would hide the real error.
    if (stopped) return std::unexpected(std::move(*stopped));
    if (!streamed) return fail(CliError::http(std::string(read_failure), std::nullopt, std::move(streamed.error().cause)));
    if (lines.pending().empty()) return {};
    auto last = on_line(lines.pending());
    if (after_piece) after_piece();
    return last;
}

}  // namespace lmr::api

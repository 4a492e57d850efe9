#include "api/reply_lines.hpp"

#include "base/line_splitter.hpp"
#include "platform/atomic_file.hpp"

namespace lmr::api {

Result<void> read_stream_lines(Response& reply, const ReplyLineSink& on_line, std::string_view read_failure,
                               std::size_t line_limit) {
    LineSplitter lines;
    auto too_long = [&] { return fail(CliError::http(std::string(read_failure), std::nullopt, platform::size_limit_cause(line_limit))); };
    for (;;) {
        auto chunk = reply.next_chunk();
        if (!chunk) return fail(CliError::http(std::string(read_failure), std::nullopt, std::move(chunk.error().cause)));
        if (!*chunk) break;
        lines.append(**chunk);
        // Each line is measured whole, so one whose end came in the piece
        // that took it past the limit is refused like one still waiting.
        while (auto line = lines.next_line()) {
            if (line->size() > line_limit) return too_long();
            if (auto handled = on_line(*line); !handled) return handled;
        }
        if (lines.pending().size() > line_limit) return too_long();
    }
    if (!lines.pending().empty()) return on_line(lines.pending());
    return {};
}

}  // namespace lmr::api

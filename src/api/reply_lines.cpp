#include "api/reply_lines.hpp"

#include "base/line_splitter.hpp"
#include "platform/atomic_file.hpp"

namespace lmr::api {

Result<void> read_stream_lines(Response& reply, const ReplyLineSink& on_line, std::string_view read_failure,
                               std::size_t line_limit) {
    LineSplitter lines;
    for (;;) {
        auto chunk = reply.next_chunk();
        if (!chunk) return fail(CliError::http(std::string(read_failure), std::nullopt, std::move(chunk.error().cause)));
        if (!*chunk) break;
        lines.append(**chunk);
        while (auto line = lines.next_line()) {
            if (auto handled = on_line(*line); !handled) return handled;
        }
        if (lines.pending().size() > line_limit) {
            return fail(CliError::http(std::string(read_failure), std::nullopt, platform::size_limit_cause(line_limit)));
        }
    }
    if (!lines.pending().empty()) return on_line(lines.pending());
    return {};
}

}  // namespace lmr::api

#include "api/exec_stream.hpp"

#include "api/status_check.hpp"
#include "api/typed_call.hpp"
#include "base/line_splitter.hpp"
#include "platform/atomic_file.hpp"
#include "records/workers_requests.hpp"

namespace lmr::api {

namespace {

constexpr char kReadFailure[] = "Failed to read exec stream";

}  // namespace

Result<void> read_stream_lines(Response& reply, const StreamLineSink& on_line, std::size_t line_limit) {
    LineSplitter lines;
    for (;;) {
        auto chunk = reply.next_chunk();
        if (!chunk) return fail(CliError::http(kReadFailure, std::nullopt, std::move(chunk.error().cause)));
        if (!*chunk) break;
        lines.append(**chunk);
        while (auto line = lines.next_line()) on_line(*line);
        if (lines.pending().size() > line_limit) {
            return fail(CliError::http(kReadFailure, std::nullopt, platform::size_limit_cause(line_limit)));
        }
    }
    if (!lines.pending().empty()) on_line(lines.pending());
    return {};
}

Result<void> stream_run_capability(const ApiClient& client, std::string worker_id, std::string capability_key,
                                   nlohmann::json args, const StreamLineSink& on_line) {
    records::RunCapabilityRequest body{std::move(worker_id), std::move(capability_key), std::move(args), true};
    auto reply = send_checked_request(json_request(client, "/api/v3/workersRunCapability", body), client,
                                      "Failed to execute capability");
    if (!reply) return std::unexpected(std::move(reply.error()));
    return read_stream_lines(*reply, on_line);
}

}  // namespace lmr::api

/*
 * Sends a capability run and passes its reply on line by line: the request must clear the status
 * check before read_stream_lines takes over the body.
 */
#include "api/exec_stream.hpp"

#include "api/status_check.hpp"
#include "api/typed_call.hpp"
#include "records/workers_requests.hpp"

namespace lmr::api {

namespace {

constexpr char kReadFailure[] = "Failed to read exec stream";

}  // namespace

Result<void> stream_run_capability(const ApiClient& client, std::string worker_id, std::string capability_key,
                                   nlohmann::json args, const StreamLineSink& on_line,
                                   const std::function<void()>& after_piece) {
    records::RunCapabilityRequest body{std::move(worker_id), std::move(capability_key), std::move(args), true};
    auto reply = send_checked_request(json_request(client, "/api/v3/workersRunCapability", body), client,
                                      "Failed to execute capability");
    // On this return neither on_line nor after_piece has been called.
    if (!reply) return std::unexpected(std::move(reply.error()));
    return read_stream_lines(
        *reply,
        [&](std::string_view line) -> Result<void> {
            // on_line returns nothing, so this adapter reports success for each line and its
            // result never ends the stream early.
            on_line(line);
            return {};
        },
        kReadFailure, kStreamLineLimit, after_piece);
}

}  // namespace lmr::api

#include "api/workflow_calls.hpp"

#include "records/workers_requests.hpp"

namespace lmr::api {

Result<records::GetWorkflowRunResponse> get_workflow_run(const ApiClient& client, std::string worker_id, std::string run_id,
                                                         std::optional<std::string> attempt_run_id,
                                                         std::optional<std::chrono::steady_clock::time_point> until) {
    records::WorkflowRunRequest body{std::move(worker_id), std::move(run_id), std::move(attempt_run_id)};
    auto request = json_request(client, "/api/v3/workersGetWorkflowRun", body);
    if (until) request.until(*until);
    auto reply = send_checked_request(std::move(request), client, "Failed to get workflow run");
    if (!reply) return std::unexpected(std::move(reply.error()));
    return decode_reply<records::GetWorkflowRunResponse>(std::move(*reply), "Failed to parse workflow run response");
}

Result<records::GetWorkflowRunLogsResponse> get_workflow_run_logs(const ApiClient& client, std::string worker_id, std::string run_id,
                                                                  std::optional<std::string> attempt_run_id) {
    records::WorkflowRunRequest body{std::move(worker_id), std::move(run_id), std::move(attempt_run_id)};
    return call<records::GetWorkflowRunLogsResponse>(client, "/api/v3/workersGetWorkflowRunLogs", body, "Failed to get workflow run logs",
                                                     "Failed to parse workflow run logs response");
}

}  // namespace lmr::api

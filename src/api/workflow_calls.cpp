#include "api/workflow_calls.hpp"

#include "records/workers_requests.hpp"

namespace lmr::api {

Result<records::GetWorkflowRunResponse> get_workflow_run(const ApiClient& client, std::string worker_id, std::string run_id,
                                                         std::optional<std::string> attempt_run_id) {
    records::WorkflowRunRequest body{std::move(worker_id), std::move(run_id), std::move(attempt_run_id)};
    return call<records::GetWorkflowRunResponse>(client, "/api/v3/workersGetWorkflowRun", body, "Failed to get workflow run",
                                                 "Failed to parse workflow run response");
}

Result<records::GetWorkflowRunLogsResponse> get_workflow_run_logs(const ApiClient& client, std::string worker_id, std::string run_id,
                                                                  std::optional<std::string> attempt_run_id) {
    records::WorkflowRunRequest body{std::move(worker_id), std::move(run_id), std::move(attempt_run_id)};
    return call<records::GetWorkflowRunLogsResponse>(client, "/api/v3/workersGetWorkflowRunLogs", body, "Failed to get workflow run logs",
                                                     "Failed to parse workflow run logs response");
}

}  // namespace lmr::api

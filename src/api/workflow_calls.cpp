/*
 * Sends the requests about workflow runs and turns the replies into typed records. Each function
 * moves its string arguments into a request record, pairs it with an endpoint path and two context
 * texts, one for a failed request and one for a reply that does not decode, and returns the record
 * or the error. The reads go through read_call, except the lookup of one run, which builds, sends
 * and decodes in separate steps so that it can set a deadline in between. Nothing is kept between
 * calls, so a caller that pages through a list passes the cursor in each time.
 */
#include "api/workflow_calls.hpp"

#include "records/workers_requests.hpp"

namespace lmr::api {

Result<records::GetWorkflowRunResponse> get_workflow_run(const ApiClient& client, std::string worker_id, std::string run_id,
                                                         std::optional<std::string> attempt_run_id,
                                                         std::optional<std::chrono::steady_clock::time_point> until) {
    // The strings arrive by value and are moved on here, so the parameters must not be read for
    // their content after this line.
    records::WorkflowRunRequest body{std::move(worker_id), std::move(run_id), std::move(attempt_run_id)};
    auto request = read_request(client, "/api/v3/workersGetWorkflowRun", body);
    // The deadline has to be set while the request is still held here, since the next statement
    // moves it away.
    if (until) request.until(*until);
    auto reply = send_checked_request(std::move(request), client, "Failed to get workflow run");
    // Leaving here with the error unchanged keeps the decoding below from dereferencing a result
    // that holds no reply.
    if (!reply) return std::unexpected(std::move(reply.error()));
    return decode_reply<records::GetWorkflowRunResponse>(std::move(*reply), "Failed to parse workflow run response");
}

Result<records::GetWorkflowRunLogsResponse> get_workflow_run_logs(const ApiClient& client, std::string worker_id, std::string run_id,
                                                                  std::optional<std::string> attempt_run_id) {
    records::WorkflowRunRequest body{std::move(worker_id), std::move(run_id), std::move(attempt_run_id)};
    return read_call<records::GetWorkflowRunLogsResponse>(client, "/api/v3/workersGetWorkflowRunLogs", body,
                                                          "Failed to get workflow run logs", "Failed to parse workflow run logs response");
}

Result<records::ListWorkflowRunsResponse> list_workflow_runs(const ApiClient& client, std::string worker_id,
                                                             std::optional<std::string> workflow_key,
                                                             std::optional<std::string> status, std::uint64_t page_size,
                                                             std::optional<std::string> cursor) {
    // The braces fill the record by position, and the workflow key and status share a type:
    // swapping them would still compile but send each under the other's field.
    records::ListWorkflowRunsRequest body{std::move(worker_id), std::move(workflow_key), std::move(status), page_size,
                                          std::move(cursor)};
    return read_call<records::ListWorkflowRunsResponse>(client, "/api/v3/workersListWorkflowRuns", body,
                                                        "Failed to list workflow runs", "Failed to parse list workflow runs response");
}

Result<records::ListWorkflowRunAttemptsResponse> list_workflow_run_attempts(const ApiClient& client, std::string worker_id,
                                                                            std::string run_id, std::uint64_t page_size,
                                                                            std::optional<std::string> cursor) {
    records::ListWorkflowRunAttemptsRequest body{std::move(worker_id), std::move(run_id), page_size, std::move(cursor)};
    return read_call<records::ListWorkflowRunAttemptsResponse>(client, "/api/v3/workersListWorkflowRunAttempts", body,
                                                               "Failed to list workflow run attempts",
                                                               "Failed to parse workflow run attempts response");
}

Result<records::CancelWorkflowRunResponse> cancel_workflow_run(const ApiClient& client, std::string worker_id,
                                                               std::string run_id) {
    // Cancelling names the run only, never one of its attempts.
    records::WorkflowRunRequest body{std::move(worker_id), std::move(run_id), std::nullopt};
    // The one request here that changes something goes through call, not through read_call or
    // read_request as the others do.
    return call<records::CancelWorkflowRunResponse>(client, "/api/v3/workersCancelWorkflowRun", body,
                                                    "Failed to cancel workflow run",
                                                    "Failed to parse cancelled workflow run response");
}

}  // namespace lmr::api

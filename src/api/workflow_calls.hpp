// The typed calls on the runs of an app's workflows: list them and their
// attempts, read one run and its logs, cancel one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "api/typed_call.hpp"
#include "records/workflows.hpp"

namespace lmr::api {

// `attempt_run_id`, when given, names one attempt of the run. With `until`,
// the request is abandoned as timed out when that moment passes.
Result<records::GetWorkflowRunResponse> get_workflow_run(const ApiClient& client, std::string worker_id, std::string run_id,
                                                         std::optional<std::string> attempt_run_id = std::nullopt,
                                                         std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
Result<records::GetWorkflowRunLogsResponse> get_workflow_run_logs(const ApiClient& client, std::string worker_id, std::string run_id,
                                                                  std::optional<std::string> attempt_run_id = std::nullopt);

// One page of the worker's runs, of one workflow and one status when given.
Result<records::ListWorkflowRunsResponse> list_workflow_runs(const ApiClient& client, std::string worker_id,
                                                             std::optional<std::string> workflow_key,
                                                             std::optional<std::string> status, std::uint64_t page_size,
                                                             std::optional<std::string> cursor);
// One page of the attempts of one run.
Result<records::ListWorkflowRunAttemptsResponse> list_workflow_run_attempts(const ApiClient& client, std::string worker_id,
                                                                            std::string run_id, std::uint64_t page_size,
                                                                            std::optional<std::string> cursor);
Result<records::CancelWorkflowRunResponse> cancel_workflow_run(const ApiClient& client, std::string worker_id,
                                                               std::string run_id);

}  // namespace lmr::api

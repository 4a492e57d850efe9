// The typed calls that read one run of an app's workflow.
#pragma once

#include <chrono>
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

}  // namespace lmr::api

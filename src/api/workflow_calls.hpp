// The typed calls that read one run of an app's workflow.
#pragma once

#include <optional>
#include <string>

#include "api/typed_call.hpp"
#include "records/workflows.hpp"

namespace lmr::api {

// `attempt_run_id`, when given, names one attempt of the run.
Result<records::GetWorkflowRunResponse> get_workflow_run(const ApiClient& client, std::string worker_id, std::string run_id,
                                                         std::optional<std::string> attempt_run_id = std::nullopt);
Result<records::GetWorkflowRunLogsResponse> get_workflow_run_logs(const ApiClient& client, std::string worker_id, std::string run_id,
                                                                  std::optional<std::string> attempt_run_id = std::nullopt);

}  // namespace lmr::api

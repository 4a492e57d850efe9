// The calls of a deploy that no other command makes: updating a worker for
// a new upload, starting its server build (a streamed reply), and fetching
// the capabilities the build produced.
#pragma once

#include <optional>
#include <string>

#include "api/http.hpp"
#include "api/typed_call.hpp"
#include "records/sync.hpp"
#include "records/workers.hpp"

namespace lmr::api {

// The upload targets of the next artifacts of an existing worker.
Result<records::UpdateWorkerResponse> update_worker(const ApiClient& client, std::string worker_id, std::string upload_type);

// Starts the server build with its log streamed: the reply once its status
// has passed the check, its body (the build lines) still unread.
Result<Response> start_build_worker(const ApiClient& client, std::string worker_id);

// The capabilities of the deployed code; `mark_deployment_complete` ends a
// deploy that had no server build.
Result<records::FetchAndSaveCapabilitiesResponse> fetch_and_save_capabilities(const ApiClient& client,
                                                                              std::string worker_id,
                                                                              std::optional<std::string> deploy_run_id,
                                                                              bool mark_deployment_complete);

}  // namespace lmr::api

/*
 * Each function packs its arguments into a request record, sends it to one workers endpoint and
 * supplies its own wording for failures. The update and the capabilities fetch go through call,
 * which also parses the reply into a record; the build stops after the status check and hands the
 * open response to its caller.
 */
#include "api/deploy_calls.hpp"

#include "records/workers_requests.hpp"

namespace lmr::api {

Result<records::UpdateWorkerResponse> update_worker(const ApiClient& client, std::string worker_id, std::string upload_type) {
    // The braces fill the record by position: both values are strings, so a swapped pair could
    // still compile.
    return call<records::UpdateWorkerResponse>(client, "/api/v3/workersUpdateWorker",
                                               records::UpdateWorkerRequest{std::move(worker_id), std::move(upload_type)},
                                               "Failed to update worker", "Failed to parse update worker response");
}

Result<Response> start_build_worker(const ApiClient& client, std::string worker_id) {
    // No parse message is given here: the body is left to whoever reads the response.
    return send_checked_request(
        json_request(client, "/api/v3/workersBuildWorker", records::BuildWorkerRequest{std::move(worker_id), true}), client,
        "Failed to build worker");
}

Result<records::FetchAndSaveCapabilitiesResponse> fetch_and_save_capabilities(const ApiClient& client,
                                                                              std::string worker_id,
                                                                              std::optional<std::string> deploy_run_id,
                                                                              bool mark_deployment_complete) {
    records::FetchAndSaveCapabilitiesRequest body{std::move(worker_id), std::move(deploy_run_id), mark_deployment_complete};
    return call<records::FetchAndSaveCapabilitiesResponse>(client, "/api/v3/workersFetchAndSaveCapabilities", body,
                                                           "Failed to fetch capabilities",
                                                           "Failed to parse fetch capabilities response");
}

}  // namespace lmr::api

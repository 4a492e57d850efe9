/*
 * Fills the request body for each of the two sync run calls and hands it to the shared typed call,
 * together with the path, the reply type and one error text each for a failed request and an
 * unreadable reply.
 */
#include "api/sync_run_calls.hpp"

#include "records/workers_requests.hpp"

namespace lmr::api {

Result<records::SyncDryRunResponseWrapper> dry_run_sync(const ApiClient& client, std::string worker_id,
                                                        std::string capability_key, nlohmann::json context) {
    // The fields are filled by position; a null context is passed on as it is, with no check here.
    records::SyncDryRunRequest body{std::move(worker_id), std::move(capability_key), std::move(context), false};
    return call<records::SyncDryRunResponseWrapper>(client, "/api/v3/workersRunCapability", body,
                                                    "Failed to dry-run sync capability",
                                                    "Failed to parse dry-run sync response");
}

Result<records::SyncForceRunResponse> force_run_sync(const ApiClient& client, std::string worker_id,
                                                     std::string capability_key) {
    records::WorkerCapabilityRequest body{worker_id, capability_key};
    return call<records::SyncForceRunResponse>(client, "/api/v3/workersSyncForceRun", body, "Failed to trigger sync",
                                               "Failed to parse trigger sync response");
}

}  // namespace lmr::api

/*
 * Reads or resets a capability's saved sync state, each with one typed call whose body holds just
 * the worker id and the capability key; the two differ in path, reply type and error texts.
 */
#include "api/sync_state_calls.hpp"

#include "records/workers_requests.hpp"

namespace lmr::api {

Result<records::SyncStateGetResponse> get_sync_state(const ApiClient& client, std::string worker_id,
                                                     std::string capability_key) {
    records::WorkerCapabilityRequest body{worker_id, capability_key};
    return read_call<records::SyncStateGetResponse>(client, "/api/v3/workersSyncStateGet", body, "Failed to get sync state",
                                                    "Failed to parse sync state response");
}

Result<records::SyncStateResetResponse> reset_sync_state(const ApiClient& client, std::string worker_id,
                                                         std::string capability_key) {
    // Goes through call, where the getter above uses read_call: a reset changes saved state, so it
    // must not be sent as a read.
    records::WorkerCapabilityRequest body{worker_id, capability_key};
    return call<records::SyncStateResetResponse>(client, "/api/v3/workersSyncStateReset", body,
                                                 "Failed to reset sync state",
                                                 "Failed to parse sync state reset response");
}

}  // namespace lmr::api

// The typed calls on a sync capability's saved state: read it, or discard it
// so that the next run starts from the beginning.
#pragma once

#include <string>

#include "api/typed_call.hpp"
#include "records/sync.hpp"

namespace lmr::api {

Result<records::SyncStateGetResponse> get_sync_state(const ApiClient& client, std::string worker_id,
                                                     std::string capability_key);

// The reply as the service sent it; whether it says it succeeded is the
// caller's question.
Result<records::SyncStateResetResponse> reset_sync_state(const ApiClient& client, std::string worker_id,
                                                         std::string capability_key);

}  // namespace lmr::api

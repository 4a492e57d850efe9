// The typed calls that run a sync capability outside its schedule: a dry
// run that fetches one page without writing it, and a forced run.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "api/typed_call.hpp"
#include "records/sync.hpp"

namespace lmr::api {

// One page of objects from `context` (null: the first page), written nowhere.
Result<records::SyncDryRunResponseWrapper> dry_run_sync(const ApiClient& client, std::string worker_id,
                                                        std::string capability_key, nlohmann::json context);

// The reply as the service sent it; whether it says it succeeded is the
// caller's question.
Result<records::SyncForceRunResponse> force_run_sync(const ApiClient& client, std::string worker_id,
                                                     std::string capability_key);

}  // namespace lmr::api

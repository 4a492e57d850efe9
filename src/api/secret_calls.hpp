// The typed calls on a worker's environment variables (stored as secrets)
// that only the env command makes: list them (keys only) and delete one.
// Setting and pulling values are worker calls (api/worker_calls).
#pragma once

#include <string>

#include "api/typed_call.hpp"
#include "records/workers.hpp"

namespace lmr::api {

Result<records::ListSecretsResponse> list_secrets(const ApiClient& client, std::string worker_id);

// Succeeds once the status check passes; the reply is not read.
Result<void> delete_secret(const ApiClient& client, std::string worker_id, std::string key);

}  // namespace lmr::api

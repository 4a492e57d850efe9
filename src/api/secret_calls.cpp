/*
 * Makes the two calls on a worker's environment variables by posting a typed request record
 * through the shared call helpers, which do the sending and the checking.
 */
#include "api/secret_calls.hpp"

#include "records/workers_requests.hpp"

namespace lmr::api {

Result<records::ListSecretsResponse> list_secrets(const ApiClient& client, std::string worker_id) {
    return read_call<records::ListSecretsResponse>(client, "/api/v3/workersListSecrets", records::WorkerIdRequest{worker_id},
                                                   "Failed to list environment variables",
                                                   "Failed to parse list environment variables response");
}

Result<void> delete_secret(const ApiClient& client, std::string worker_id, std::string key) {
    records::DeleteSecretRequest body{std::move(worker_id), std::move(key)};
    auto reply = send_checked_request(json_request(client, "/api/v3/workersDeleteSecret", body), client,
                                      "Failed to unset environment variable");
    // A status that is not a success arrives here as an error too, already worded by the status
    // check, so it is passed on unchanged. A good reply is simply dropped.
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

}  // namespace lmr::api

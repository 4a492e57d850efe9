// The typed calls of the internal API that concern workers. Each borrows the
// command's ApiClient; failures are the status check's, or an Http error with
// the call's parse text when a success reply does not decode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/typed_call.hpp"
#include "records/sync.hpp"
#include "records/workers.hpp"
#include "records/workers_requests.hpp"

namespace lmr::api {

Result<records::GetWorkerResponse> get_worker(const ApiClient& client, std::string worker_id);
Result<records::ListWorkersResponse> list_workers(const ApiClient& client);

// `description` is sent trimmed, and only when something is left; `create_app`
// adds "createApp": true (it is never sent as false).
Result<records::CreateWorkerResponse> create_worker(const ApiClient& client, std::string name, std::string upload_type,
                                                    std::optional<std::string> description, bool create_app);

// Renames a worker; the reply holds the renamed worker.
Result<records::RenameWorkerResponse> rename_worker(const ApiClient& client, std::string worker_id, std::string name);

// Succeeds once the status check passes; the reply is not read.
Result<void> delete_worker(const ApiClient& client, std::string worker_id);

// One page of a worker's runs; `cursor` is sent only when given.
Result<records::ListRunsResponse> list_runs(const ApiClient& client, std::string worker_id, std::uint64_t page_size,
                                            std::optional<std::string> cursor);
Result<records::GetRunLogsResponse> get_run_logs(const ApiClient& client, std::string worker_id, std::string run_id);

Result<records::StartOauthResponse> start_oauth(const ApiClient& client, std::string worker_id, std::string key);
Result<records::GetOauthTokenResponse> get_oauth_token(const ApiClient& client, std::string worker_id, std::string key);
Result<records::GetOauthRedirectUriResponse> get_oauth_redirect_uri(const ApiClient& client);

// The `result` of the run (never streamed).
Result<records::Value> run_capability(const ApiClient& client, std::string worker_id, std::string capability_key, nlohmann::json args);

// Succeeds once the status check passes; the reply is not read.
Result<void> upsert_secrets(const ApiClient& client, std::string worker_id, std::vector<records::SecretEntry> secrets);

Result<records::GetSyncStatusResponse> get_sync_status(const ApiClient& client, std::string worker_id);
Result<records::GetWorkerUsageResponse> get_worker_usage(const ApiClient& client, std::string worker_id);

// The one worker call whose reply --verbose shows; a body that does not
// decode is a ResponseParse error.
Result<records::ListCapabilitiesResponse> list_capabilities(const ApiClient& client, std::string worker_id);

// `capability_type` is "sync" or "workflow"; it also names the capability in
// the context text ("Unable to update sync capability").
Result<records::UpdateCapabilityDisabledResponse> update_capability_disabled(const ApiClient& client, std::string worker_id,
                                                                             std::string capability_key, std::string capability_type,
                                                                             bool disabled);

Result<records::PullEnvResponse> pull_env(const ApiClient& client, std::string worker_id);

// The started forms of the calls that are awaited together (the webhook
// listing sends both at once).
PendingCall<records::GetWorkerResponse> start_get_worker(const ApiClient& client, std::string worker_id);
PendingCall<records::ListCapabilitiesResponse> start_list_capabilities(const ApiClient& client, std::string_view worker_id);

// Fills in the URLs of the webhook capabilities that have none: one per
// unique webhook ID, under the webhook base URL (its trailing slashes
// dropped). Without a base URL nothing changes.
void resolve_webhook_urls(std::vector<records::Capability>& capabilities, const std::optional<std::string>& webhook_base_url,
                          std::string_view workspace_id, std::string_view worker_id);

}  // namespace lmr::api

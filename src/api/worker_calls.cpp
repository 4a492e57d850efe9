/*
 * Gives each worker operation its path, request record, reply record and error texts, and leaves
 * sending, the status check and decoding to the shared call helpers. Lookups use the read forms,
 * which let the HTTP layer send the request again; operations that change something use call or
 * json_request, which do not. Functions that return a PendingCall have a blocking counterpart that
 * just waits on it. Where there is nothing to return, only the status is checked.
 * resolve_webhook_urls makes no request: it completes a list of capabilities already at hand.
 */
#include "api/worker_calls.hpp"

#include "base/utf8.hpp"

namespace lmr::api {

// The request record is written to JSON before this returns, so `worker_id` need not outlive the
// call. The reply is decoded inside wait(), which is also where a failed request or a bad status
// comes back.
PendingCall<records::GetWorkerResponse> start_get_worker(const ApiClient& client, std::string worker_id) {
    return start_read_call<records::GetWorkerResponse>(client, "/api/v3/workersGetWorker", records::WorkerIdRequest{worker_id},
                                                       "Failed to get worker", "Failed to parse get worker response");
}

Result<records::GetWorkerResponse> get_worker(const ApiClient& client, std::string worker_id) {
    return start_get_worker(client, std::move(worker_id)).wait();
}

Result<records::ListWorkersResponse> list_workers(const ApiClient& client) {
    return read_call<records::ListWorkersResponse>(client, "/api/v3/workersListWorkers", records::EmptyRequest{}, "Failed to list workers",
                                                   "Failed to parse list workers response");
}

Result<records::CreateWorkerResponse> create_worker(const ApiClient& client, std::string name, std::string upload_type,
                                                    std::optional<std::string> description, bool create_app) {
    // Both optional fields start empty and are set below only when asked for, so a false
    // `create_app` stays an empty optional rather than becoming an explicit false.
    records::CreateWorkerRequest body{std::move(name), std::move(upload_type), std::nullopt, std::nullopt};
    if (create_app) body.create_app = true;
    if (description) {
        // `trimmed` is a view into `*description`, so it is copied into the body. "  hi " gives
        // "hi", while "   " leaves the field empty, the same as no description.
        std::string_view trimmed = trim_whitespace(*description);
        if (!trimmed.empty()) body.description = std::string(trimmed);
    }
    return call<records::CreateWorkerResponse>(client, "/api/v3/workersCreateWorker", body, "Failed to create worker",
                                               "Failed to parse create worker response");
}

Result<records::RenameWorkerResponse> rename_worker(const ApiClient& client, std::string worker_id, std::string name) {
    return call<records::RenameWorkerResponse>(client, "/api/v3/workersRenameWorker",
                                               records::RenameWorkerRequest{std::move(worker_id), std::move(name)},
                                               "Failed to rename worker", "Failed to parse rename worker response");
}

Result<void> delete_worker(const ApiClient& client, std::string worker_id) {
    // No reply record is read: once the status check passes the delete counts as done, whatever
    // the body holds. json_request is used rather than read_request, so the request is not marked
    // repeatable.
    auto reply = send_checked_request(
        json_request(client, "/api/v3/workersDeleteWorker", records::WorkerIdRequest{worker_id}), client,
        "Failed to delete worker");
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

Result<records::ListRunsResponse> list_runs(const ApiClient& client, std::string worker_id, std::uint64_t page_size,
                                            std::optional<std::string> cursor) {
    // `page_size` and `cursor` are passed on as given and each call makes one request, so walking
    // through further pages is left to the caller.
    records::ListRunsForWorkerRequest body{worker_id, page_size, cursor};
    return read_call<records::ListRunsResponse>(client, "/api/v3/workersListRunsForWorker", body, "Failed to list runs",
                                                "Failed to parse list runs response");
}

Result<records::GetRunLogsResponse> get_run_logs(const ApiClient& client, std::string worker_id, std::string run_id) {
    return read_call<records::GetRunLogsResponse>(client, "/api/v3/workersGetRunLogs",
                                                  records::GetRunLogsRequest{worker_id, run_id},
                                                  "Failed to get run logs", "Failed to parse get run logs response");
}

Result<records::StartOauthResponse> start_oauth(const ApiClient& client, std::string worker_id, std::string key) {
    // Starting a flow is handled as a change, so the request is not marked repeatable, unlike the
    // token lookup below, which takes the same request record.
    return call<records::StartOauthResponse>(client, "/api/v3/workersStartOauth",
                                             records::WorkerOauthRequest{worker_id, key},
                                             "Failed to start OAuth flow", "Failed to parse start OAuth response");
}

Result<records::GetOauthTokenResponse> get_oauth_token(const ApiClient& client, std::string worker_id, std::string key) {
    return read_call<records::GetOauthTokenResponse>(client, "/api/v3/workersGetOauthToken",
                                                     records::WorkerOauthRequest{worker_id, key},
                                                     "Failed to get OAuth token", "Failed to parse get OAuth token response");
}

Result<records::GetOauthRedirectUriResponse> get_oauth_redirect_uri(const ApiClient& client) {
    return read_call<records::GetOauthRedirectUriResponse>(client, "/api/v3/workersGetOauthRedirectUri", records::EmptyRequest{},
                                                           "Failed to get OAuth redirect URI",
                                                           "Failed to parse OAuth redirect URI response");
}

Result<records::Value> run_capability(const ApiClient& client, std::string worker_id, std::string capability_key, nlohmann::json args) {
    // Running a capability may have effects, so this goes through call and is not marked
    // repeatable.
    records::RunCapabilityRequest body{std::move(worker_id), std::move(capability_key), std::move(args), false};
    auto reply = call<records::RunCapabilityResponse>(client, "/api/v3/workersRunCapability", body, "Failed to execute capability",
                                                      "Failed to parse execute capability response");
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The reply record is only a wrapper here: its `result` is moved out and handed over without
    // being interpreted.
    return std::move(reply->result);
}

Result<void> upsert_secrets(const ApiClient& client, std::string worker_id, std::vector<records::SecretEntry> secrets) {
    records::UpsertSecretsRequest body{std::move(worker_id), std::move(secrets)};
    // All entries go in one request, and as with delete_worker a passed status check is the whole
    // answer.
    auto reply = send_checked_request(json_request(client, "/api/v3/workersUpsertSecrets", body), client,
                                      "Failed to set environment variables");
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

Result<records::GetSyncStatusResponse> get_sync_status(const ApiClient& client, std::string worker_id) {
    return read_call<records::GetSyncStatusResponse>(client, "/api/v3/workersGetSyncStatus", records::WorkerIdRequest{worker_id},
                                                     "Failed to get sync status", "Failed to parse sync status response");
}

Result<records::GetWorkerUsageResponse> get_worker_usage(const ApiClient& client, std::string worker_id) {
    return read_call<records::GetWorkerUsageResponse>(client, "/api/v3/workersGetUsage", records::WorkerIdRequest{worker_id},
                                                      "Failed to get worker usage", "Failed to parse worker usage response");
}

// Uses the logged form: the body is shown with --verbose before it is decoded, and one that does
// not decode is a ResponseParse error, where the decode form used by the other typed calls gives
// an Http error.
PendingCall<records::ListCapabilitiesResponse> start_list_capabilities(const ApiClient& client, std::string_view worker_id) {
    auto checked = start_checked_request(
        read_request(client, "/api/v3/workersListCapabilities", records::WorkerIdRequest{worker_id}), client,
        "Failed to list capabilities");
    // `client` is captured by reference, because its verbose setting and console are needed when
    // wait() decodes the reply. It must therefore outlive the returned PendingCall.
    return PendingCall<records::ListCapabilitiesResponse>(std::move(checked), [&client](Response reply) {
        return decode_logged_reply<records::ListCapabilitiesResponse>(std::move(reply), client, "Failed to read list capabilities response",
                                                                      "Failed to parse list capabilities response");
    });
}

Result<records::ListCapabilitiesResponse> list_capabilities(const ApiClient& client, std::string worker_id) {
    return start_list_capabilities(client, worker_id).wait();
}

Result<records::UpdateCapabilityDisabledResponse> update_capability_disabled(const ApiClient& client, std::string worker_id,
                                                                             std::string capability_key, std::string capability_type,
                                                                             bool disabled) {
    // The type is part of the error text, so "webhook" gives "Unable to update webhook
    // capability".
    std::string context = "Unable to update " + capability_type + " capability";
    records::UpdateCapabilityDisabledRequest body{worker_id, capability_key, capability_type, disabled};
    return call<records::UpdateCapabilityDisabledResponse>(client, "/api/v3/workersUpdateCapabilityDisabled", body, context,
                                                           "Failed to parse update capability response");
}

Result<records::PullEnvResponse> pull_env(const ApiClient& client, std::string worker_id) {
    return read_call<records::PullEnvResponse>(client, "/api/v3/workersPullEnv", records::WorkerIdRequest{worker_id},
                                               "Failed to pull environment variables", "Failed to parse pull env response");
}

// Fills `webhook_urls` in place. Entries that already have URLs are skipped, so a second run adds
// nothing to them, and without a base URL the list is left as it is.
void resolve_webhook_urls(std::vector<records::Capability>& capabilities, const std::optional<std::string>& webhook_base_url,
                          std::string_view workspace_id, std::string_view worker_id) {
    if (!webhook_base_url) return;
    std::string_view base = *webhook_base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    for (auto& capability : capabilities) {
        if (capability.tag != "webhook" || !capability.webhook_urls.empty()) continue;
        // A webhook with no state or no ids keeps its empty list; that is not an error.
        if (!capability.state || !capability.state->unique_webhook_ids) continue;
        for (const auto& id : *capability.state->unique_webhook_ids) {
            std::string url(base);
            url.append("/webhooks/worker/").append(workspace_id).append("/").append(worker_id).append("/");
            url.append(id).append("/").append(capability.key);
            capability.webhook_urls.push_back(std::move(url));
        }
    }
}

}  // namespace lmr::api

// The bodies of the workers operations (`POST {base}/api/v3/<operation>`),
// written compact with `write_compact`. Absent values are left out, except
// the `context` of a sync dry run, which is sent as null. Operations without
// parameters send `EmptyRequest`, the two bytes "{}". The bodies that name a
// worker, a run or a capability borrow those texts, which may be megabytes
// long: such a body is written at once, while the texts it names are held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record.hpp"

namespace lmr::records {

// The one struct here without a RecordDecl further down, as it has no member to map to a JSON key.
struct EmptyRequest {};

struct LoginRedeemRequest {
    std::string session_id;
};

// Building this from a temporary std::string leaves worker_id dangling at the end of that
// statement; keep the string in a named variable until the body has been written. Copying the
// struct copies the view, not the text.
struct WorkerIdRequest {
    std::string_view worker_id;
};

struct DescribeFunctionRequest {
    std::string function_name;
};

struct CallFunctionRequest {
    std::string function_name;
    // A default-constructed nlohmann::json is null, not an empty object. For a call without
    // arguments that should carry {}, the caller has to assign nlohmann::json::object().
    nlohmann::json function_args;
};

struct CreateWorkerRequest {
    std::string name;
    std::string upload_type;
    // Three states: unset leaves createApp out of the body, while false and true are both sent.
    // Test it with has_value() to see whether it is sent; dereference it to get the flag.
    std::optional<bool> create_app;
    std::optional<std::string> description;
};

struct UpdateWorkerRequest {
    std::string worker_id;
    std::string upload_type;
};

struct RenameWorkerRequest {
    std::string worker_id;
    std::string name;
};

struct BuildWorkerRequest {
    std::string worker_id;
    // Starts false through the braces and is sent either way, so a caller that doesn't set it asks
    // for false explicitly.
    bool stream{};
};

struct FetchAndSaveCapabilitiesRequest {
    std::string worker_id;
    std::optional<std::string> deploy_run_id;
    bool mark_deployment_complete{};
};

struct RunCapabilityRequest {
    std::string worker_id;
    std::string capability_key;
    // Any JSON value fits: object, array, scalar or null. It is held by value, so handing over a
    // large argument with std::move saves a deep copy.
    nlohmann::json args;
    bool stream{};
};

struct SyncDryRunRequest {
    std::string worker_id;
    std::string capability_key;
    // Left untouched this is a JSON null, which is what a run without a context sends. No
    // std::optional is needed, since the null itself says there is none.
    nlohmann::json context;
    bool stream{};
};

// Two independent views: the strings behind worker_id and capability_key may belong to different
// owners, and both have to live until the body is written.
struct WorkerCapabilityRequest {
    std::string_view worker_id;
    std::string_view capability_key;
};

struct UpdateCapabilityDisabledRequest {
    std::string_view worker_id;
    std::string_view capability_key;
    std::string_view capability_type;
    // False is written out like true, so a forgotten assignment sends a request with disabled set
    // to false rather than one without the flag.
    bool disabled{};
};

struct UpdateWebhookSyncVerificationEnabledRequest {
    std::string worker_id;
    std::string capability_key;
    // Has the opposite sense to `disabled` in UpdateCapabilityDisabledRequest: true here switches
    // on, true there switches off.
    bool enabled{};
};

struct WorkerOauthRequest {
    std::string_view worker_id;
    std::string_view oauth_capability_key;
};

struct ListRunsForWorkerRequest {
    std::string_view worker_id;
    // Zero is the starting value and is sent as it is, not treated as absent, so the caller must
    // pick a size.
    std::uint64_t page_size{};
    // An optional view borrows just like a plain one: the text of the cursor must stay alive until
    // the body is written. Unset, it adds no key.
    std::optional<std::string_view> cursor;
};

struct GetRunLogsRequest {
    std::string_view worker_id;
    std::string_view run_id;
};

// Has a RecordDecl of its own because UpsertSecretsRequest holds a list of these, and each element
// is written as an object with the keys `key` and `value`.
struct SecretEntry {
    std::string key;
    std::string value;
};

struct UpsertSecretsRequest {
    std::string worker_id;
    // The entries own their texts, so the vector can be filled from short-lived strings. Duplicate
    // keys are neither merged nor refused by this type; each entry stays in the list.
    std::vector<SecretEntry> secrets;
};

struct DeleteSecretRequest {
    std::string worker_id;
    std::string key;
};

struct AttachDatabaseRequest {
    std::string worker_id;
    std::string database_key;
    std::string collection_id;
};

// Unlike AttachDatabaseRequest, which holds both names, this takes any combination. With worker_id
// "w1" and database_key "db" set and collection_id unset, the body has workerId and databaseKey
// and no collectionId key at all.
struct DetachDatabaseRequest {
    std::string worker_id;
    std::optional<std::string> database_key;
    std::optional<std::string> collection_id;
};

struct WorkflowRunRequest {
    std::string worker_id;
    std::string run_id;
    std::optional<std::string> attempt_run_id;
};

// workflow_key and status are independent: each is sent if it is set, so a request can carry none,
// one or both.
struct ListWorkflowRunsRequest {
    std::string worker_id;
    std::optional<std::string> workflow_key;
    std::optional<std::string> status;
    std::uint64_t page_size{};
    std::optional<std::string> cursor;
};

struct ListWorkflowRunAttemptsRequest {
    std::string worker_id;
    std::string run_id;
    std::uint64_t page_size{};
    std::optional<std::string> cursor;
};

// This and the specialisations below tie each member to the JSON key it is written under. Renaming
// a member breaks the build here, as the pointer no longer resolves, but a changed key text
// compiles and alters what the service receives. Each one has to follow its struct, because a
// pointer to member needs the full declaration, and must be seen before the first use of
// RecordDecl for that type.
template <> struct RecordDecl<LoginRedeemRequest> {
    static constexpr std::string_view name = "LoginRedeemRequest";
    static constexpr auto fields = std::tuple{
        field::required("sessionId", &LoginRedeemRequest::session_id),
    };
};

template <> struct RecordDecl<WorkerIdRequest> {
    static constexpr std::string_view name = "WorkerIdRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &WorkerIdRequest::worker_id),
    };
};

template <> struct RecordDecl<DescribeFunctionRequest> {
    static constexpr std::string_view name = "DescribeFunctionRequest";
    static constexpr auto fields = std::tuple{
        field::required("functionName", &DescribeFunctionRequest::function_name),
    };
};

template <> struct RecordDecl<CallFunctionRequest> {
    static constexpr std::string_view name = "CallFunctionRequest";
    static constexpr auto fields = std::tuple{
        field::required("functionName", &CallFunctionRequest::function_name),
        field::required("functionArgs", &CallFunctionRequest::function_args),
    };
};

// The two optional members carry left_out(), so an unset one adds no key. With just name and
// upload_type filled in, the body has the two keys name and uploadType.
template <> struct RecordDecl<CreateWorkerRequest> {
    static constexpr std::string_view name = "CreateWorkerRequest";
    static constexpr auto fields = std::tuple{
        field::required("name", &CreateWorkerRequest::name),
        field::required("uploadType", &CreateWorkerRequest::upload_type),
        field::optional("createApp", &CreateWorkerRequest::create_app).left_out(),
        field::optional("description", &CreateWorkerRequest::description).left_out(),
    };
};

template <> struct RecordDecl<UpdateWorkerRequest> {
    static constexpr std::string_view name = "UpdateWorkerRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &UpdateWorkerRequest::worker_id),
        field::required("uploadType", &UpdateWorkerRequest::upload_type),
    };
};

template <> struct RecordDecl<RenameWorkerRequest> {
    static constexpr std::string_view name = "RenameWorkerRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &RenameWorkerRequest::worker_id),
        field::required("name", &RenameWorkerRequest::name),
    };
};

template <> struct RecordDecl<BuildWorkerRequest> {
    static constexpr std::string_view name = "BuildWorkerRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &BuildWorkerRequest::worker_id),
        field::required("stream", &BuildWorkerRequest::stream),
    };
};

// deployRunId may be missing from the body, but markDeploymentComplete is required and so present
// even when false.
template <> struct RecordDecl<FetchAndSaveCapabilitiesRequest> {
    static constexpr std::string_view name = "FetchAndSaveCapabilitiesRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &FetchAndSaveCapabilitiesRequest::worker_id),
        field::optional("deployRunId", &FetchAndSaveCapabilitiesRequest::deploy_run_id).left_out(),
        field::required("markDeploymentComplete", &FetchAndSaveCapabilitiesRequest::mark_deployment_complete),
    };
};

template <> struct RecordDecl<RunCapabilityRequest> {
    static constexpr std::string_view name = "RunCapabilityRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &RunCapabilityRequest::worker_id),
        field::required("capabilityKey", &RunCapabilityRequest::capability_key),
        field::required("args", &RunCapabilityRequest::args),
        field::required("stream", &RunCapabilityRequest::stream),
    };
};

// context is declared required although it may be null: that keeps the key, so a run without a
// context sends "context":null. A std::optional member with left_out() would drop the key instead.
template <> struct RecordDecl<SyncDryRunRequest> {
    static constexpr std::string_view name = "SyncDryRunRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &SyncDryRunRequest::worker_id),
        field::required("capabilityKey", &SyncDryRunRequest::capability_key),
        field::required("context", &SyncDryRunRequest::context),
        field::required("stream", &SyncDryRunRequest::stream),
    };
};

template <> struct RecordDecl<WorkerCapabilityRequest> {
    static constexpr std::string_view name = "WorkerCapabilityRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &WorkerCapabilityRequest::worker_id),
        field::required("capabilityKey", &WorkerCapabilityRequest::capability_key),
    };
};

template <> struct RecordDecl<UpdateCapabilityDisabledRequest> {
    static constexpr std::string_view name = "UpdateCapabilityDisabledRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &UpdateCapabilityDisabledRequest::worker_id),
        field::required("capabilityKey", &UpdateCapabilityDisabledRequest::capability_key),
        field::required("capabilityType", &UpdateCapabilityDisabledRequest::capability_type),
        field::required("disabled", &UpdateCapabilityDisabledRequest::disabled),
    };
};

template <> struct RecordDecl<UpdateWebhookSyncVerificationEnabledRequest> {
    static constexpr std::string_view name = "UpdateWebhookSyncVerificationEnabledRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &UpdateWebhookSyncVerificationEnabledRequest::worker_id),
        field::required("capabilityKey", &UpdateWebhookSyncVerificationEnabledRequest::capability_key),
        field::required("enabled", &UpdateWebhookSyncVerificationEnabledRequest::enabled),
    };
};

// The key is oauthCapabilityKey here, not capabilityKey as in WorkerCapabilityRequest, so the two
// bodies aren't interchangeable though both hold a worker and a key.
template <> struct RecordDecl<WorkerOauthRequest> {
    static constexpr std::string_view name = "WorkerOauthRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &WorkerOauthRequest::worker_id),
        field::required("oauthCapabilityKey", &WorkerOauthRequest::oauth_capability_key),
    };
};

// pageSize is required and cursor is left out when unset, so a request without a cursor carries
// workerId and pageSize, and one that continues a list carries all three.
template <> struct RecordDecl<ListRunsForWorkerRequest> {
    static constexpr std::string_view name = "ListRunsForWorkerRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &ListRunsForWorkerRequest::worker_id),
        field::required("pageSize", &ListRunsForWorkerRequest::page_size),
        field::optional("cursor", &ListRunsForWorkerRequest::cursor).left_out(),
    };
};

template <> struct RecordDecl<GetRunLogsRequest> {
    static constexpr std::string_view name = "GetRunLogsRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &GetRunLogsRequest::worker_id),
        field::required("runId", &GetRunLogsRequest::run_id),
    };
};

template <> struct RecordDecl<SecretEntry> {
    static constexpr std::string_view name = "SecretEntry";
    static constexpr auto fields = std::tuple{
        field::required("key", &SecretEntry::key),
        field::required("value", &SecretEntry::value),
    };
};

template <> struct RecordDecl<UpsertSecretsRequest> {
    static constexpr std::string_view name = "UpsertSecretsRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &UpsertSecretsRequest::worker_id),
        field::required("secrets", &UpsertSecretsRequest::secrets),
    };
};

template <> struct RecordDecl<DeleteSecretRequest> {
    static constexpr std::string_view name = "DeleteSecretRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &DeleteSecretRequest::worker_id),
        field::required("key", &DeleteSecretRequest::key),
    };
};

template <> struct RecordDecl<AttachDatabaseRequest> {
    static constexpr std::string_view name = "AttachDatabaseRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &AttachDatabaseRequest::worker_id),
        field::required("databaseKey", &AttachDatabaseRequest::database_key),
        field::required("collectionId", &AttachDatabaseRequest::collection_id),
    };
};

template <> struct RecordDecl<DetachDatabaseRequest> {
    static constexpr std::string_view name = "DetachDatabaseRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &DetachDatabaseRequest::worker_id),
        field::optional("databaseKey", &DetachDatabaseRequest::database_key).left_out(),
        field::optional("collectionId", &DetachDatabaseRequest::collection_id).left_out(),
    };
};

template <> struct RecordDecl<WorkflowRunRequest> {
    static constexpr std::string_view name = "WorkflowRunRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &WorkflowRunRequest::worker_id),
        field::required("runId", &WorkflowRunRequest::run_id),
        field::optional("attemptRunId", &WorkflowRunRequest::attempt_run_id).left_out(),
    };
};

// The required pageSize sits between optional entries: being required or optional is a property of
// each entry, not of its place in the tuple.
template <> struct RecordDecl<ListWorkflowRunsRequest> {
    static constexpr std::string_view name = "ListWorkflowRunsRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &ListWorkflowRunsRequest::worker_id),
        field::optional("workflowKey", &ListWorkflowRunsRequest::workflow_key).left_out(),
        field::optional("status", &ListWorkflowRunsRequest::status).left_out(),
        field::required("pageSize", &ListWorkflowRunsRequest::page_size),
        field::optional("cursor", &ListWorkflowRunsRequest::cursor).left_out(),
    };
};

template <> struct RecordDecl<ListWorkflowRunAttemptsRequest> {
    static constexpr std::string_view name = "ListWorkflowRunAttemptsRequest";
    static constexpr auto fields = std::tuple{
        field::required("workerId", &ListWorkflowRunAttemptsRequest::worker_id),
        field::required("runId", &ListWorkflowRunAttemptsRequest::run_id),
        field::required("pageSize", &ListWorkflowRunAttemptsRequest::page_size),
        field::optional("cursor", &ListWorkflowRunAttemptsRequest::cursor).left_out(),
    };
};

}  // namespace lmr::records

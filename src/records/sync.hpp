// The service's sync and capability records: task status and statistics,
// stored sync state, dry runs, capabilities and their updates.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enums.hpp"
#include "records/record.hpp"
#include "records/value.hpp"

namespace lmr::records {

// One named check within a task's status. The error is optional, so an absent one stays distinct
// from an empty message.
struct SyncTaskStatusCheck {
    std::string slug;
    std::string status;
    std::string description;
    std::optional<std::string> error;
};

// Statistics shared by SyncTaskStatus and SyncStateGetTask. A new member needs an entry in
// RecordDecl<SyncTaskStats> and another in to_json_value, which lists the members by hand; the
// compiler does not notice if either is missed.
struct SyncTaskStats {
    // The times are optional doubles, so a time that was not given differs from 0. The counters
    // below start at 0 and cannot show whether they were ever set.
    std::optional<double> last_execution_started_at;
    std::optional<double> last_succeeded_at;
    std::optional<double> last_completed_at;
    std::optional<double> last_failed_at;
    std::optional<double> failing_since;
    std::uint64_t consecutive_failure_count{};
    std::optional<std::string> last_failure_error_message;
    std::optional<std::string> last_system_error_message;
    std::vector<double> recent_run_durations_ms;
    std::optional<double> cycle_started_at;
    std::uint64_t total_upserts_processed{};
    std::uint64_t total_deletes_processed{};
    std::uint64_t cycle_upserts_processed{};
    std::uint64_t cycle_deletes_processed{};
    std::uint64_t consecutive_empty_response_count{};
    std::uint64_t consecutive_has_more_count{};
};

// Status of one capability's sync task. The status is plain text, so any word can be held, while
// capability_type is an enum that starts at its zero value, which is not a mark for "unset".
struct SyncTaskStatus {
    std::string capability_key;
    CapabilityType capability_type{};
    std::string status;
    bool executing{};
    std::vector<SyncTaskStatusCheck> checks;
    std::optional<double> last_healthy_at;
    std::optional<double> erroring_since;
    std::optional<std::string> collection_id;
    std::optional<std::string> ai_connector_id;
    bool disabled{};
    // Kept untyped because its members depend on its own "type": format_schedule looks for
    // intervalMs only when the type is "interval".
    Value schedule;
    SyncTaskStats stats;
    std::optional<double> next_run_at;
};

struct GetSyncStatusResponse {
    std::vector<SyncTaskStatus> sync_tasks;
};

// A task's stored state beside its statistics. The state is an untyped Value, and write_state_task
// prints the whole record with its keys sorted.
struct SyncStateGetTask {
    std::string key;
    Value state;
    double initialized_at{};
    SyncTaskStats stats;
};

struct SyncStateGetResponse {
    std::vector<SyncStateGetTask> tasks;
};

struct SyncStateResetResponse {
    bool success{};
};

// Adds no members; being a separate type lets it have its own RecordDecl, and so its own record
// name.
struct SyncForceRunResponse : SyncStateResetResponse {};

// One object of a dry run. Its properties stay untyped, since no fixed set of them is declared.
struct SyncDryRunObject {
    std::string key;
    Value properties;
};

// The result of a dry run. next_context is an untyped Value, so nothing here depends on its shape,
// and done is a flag of its own that is not worked out from next_context or objects.
struct SyncDryRunResponse {
    bool done{};
    Value next_context;
    std::vector<SyncDryRunObject> objects;
    std::optional<std::string> collection_id;
};

// Gives the outer "result" member a type, so callers reach the dry run itself through result.
struct SyncDryRunResponseWrapper {
    SyncDryRunResponse result;
};

struct WorkflowCapabilitySummary {
    bool disabled{};
    std::string name;
    std::string description;
    std::vector<std::string> trigger_types;
    // An optional Value can hold nothing in two ways: no Value at all, or a Value whose empty() is
    // true. Test the optional first.
    std::optional<Value> manual_input_schema;
    // The optional around the vector keeps an absent list apart from an empty one.
    std::optional<std::vector<Value>> connections;
};

// Both members are optional, so a state can be present and hold neither, which is not the same as
// Capability::state being absent.
struct CapabilityState {
    std::optional<std::vector<std::string>> unique_webhook_ids;
    std::optional<std::string> definition_id;
};

struct Capability {
    std::string tag;
    std::string key;
    std::optional<CapabilityState> state;
    std::optional<WorkflowCapabilitySummary> workflow_data;
    // A plain vector: once read, an absent list and an empty one look the same, and the
    // declaration's left_out_when_empty goes with that.
    std::vector<std::string> webhook_urls;
    std::optional<Value> config;
};

// The short form of a capability that UpdateCapabilityDisabledResponse carries, with the tag, the
// key and the flag but no state, workflow data or config.
struct CapabilityWithDisabled {
    std::string tag;
    std::string key;
    // Has three states: true, false and absent. An optional that holds false still tests true, so
    // read the inner value as well as its presence.
    std::optional<bool> disabled;
};

struct ListCapabilitiesResponse {
    std::vector<Capability> capabilities;
    std::optional<std::string> webhook_base_url;
};

// Has the same members as the plain listing but a distinct type, so code can tell the two replies
// apart by type.
struct FetchAndSaveCapabilitiesResponse : ListCapabilitiesResponse {};

struct RunCapabilityResponse {
    Value result;
};

struct UpdateCapabilityDisabledResponse {
    CapabilityWithDisabled capability;
};

// Carries the full Capability, where the reply to changing the disabled flag carries
// CapabilityWithDisabled.
struct UpdateWebhookSyncVerificationEnabledResponse {
    Capability capability;
};

// Pairs each JSON key with a pointer to the member that holds it, and the pointer's type brings
// the member's type along. A specialisation such as this must be declared before anything
// instantiates RecordDecl for the same type.
template <> struct RecordDecl<SyncTaskStatusCheck> {
    static constexpr std::string_view name = "SyncTaskStatusCheck";
    static constexpr auto fields = std::tuple{
        field::required("slug", &SyncTaskStatusCheck::slug),
        field::required("status", &SyncTaskStatusCheck::status),
        field::required("description", &SyncTaskStatusCheck::description),
        field::optional("error", &SyncTaskStatusCheck::error),
    };
};

template <> struct RecordDecl<SyncTaskStats> {
    static constexpr std::string_view name = "SyncTaskStats";
    // The counters and the duration list are declared required, the times and messages optional,
    // in step with which members are std::optional. Renaming a key here does not rename it in
    // to_json_value, which spells the keys out again.
    static constexpr auto fields = std::tuple{
        field::optional("lastExecutionStartedAt", &SyncTaskStats::last_execution_started_at),
        field::optional("lastSucceededAt", &SyncTaskStats::last_succeeded_at),
        field::optional("lastCompletedAt", &SyncTaskStats::last_completed_at),
        field::optional("lastFailedAt", &SyncTaskStats::last_failed_at),
        field::optional("failingSince", &SyncTaskStats::failing_since),
        field::required("consecutiveFailureCount", &SyncTaskStats::consecutive_failure_count),
        field::optional("lastFailureErrorMessage", &SyncTaskStats::last_failure_error_message),
        field::optional("lastSystemErrorMessage", &SyncTaskStats::last_system_error_message),
        field::required("recentRunDurationsMs", &SyncTaskStats::recent_run_durations_ms),
        field::optional("cycleStartedAt", &SyncTaskStats::cycle_started_at),
        field::required("totalUpsertsProcessed", &SyncTaskStats::total_upserts_processed),
        field::required("totalDeletesProcessed", &SyncTaskStats::total_deletes_processed),
        field::required("cycleUpsertsProcessed", &SyncTaskStats::cycle_upserts_processed),
        field::required("cycleDeletesProcessed", &SyncTaskStats::cycle_deletes_processed),
        field::required("consecutiveEmptyResponseCount", &SyncTaskStats::consecutive_empty_response_count),
        field::required("consecutiveHasMoreCount", &SyncTaskStats::consecutive_has_more_count),
    };
};

template <> struct RecordDecl<SyncTaskStatus> {
    static constexpr std::string_view name = "SyncTaskStatus";
    // capabilityType is the one entry declared defaulted; the others are required or optional. A
    // member missing from the tuple still compiles, so a new one has to be added by hand.
    static constexpr auto fields = std::tuple{
        field::required("capabilityKey", &SyncTaskStatus::capability_key),
        field::defaulted("capabilityType", &SyncTaskStatus::capability_type),
        field::required("status", &SyncTaskStatus::status),
        field::required("executing", &SyncTaskStatus::executing),
        field::required("checks", &SyncTaskStatus::checks),
        field::optional("lastHealthyAt", &SyncTaskStatus::last_healthy_at),
        field::optional("erroringSince", &SyncTaskStatus::erroring_since),
        field::optional("collectionId", &SyncTaskStatus::collection_id),
        field::optional("aiConnectorId", &SyncTaskStatus::ai_connector_id),
        field::required("disabled", &SyncTaskStatus::disabled),
        field::required("schedule", &SyncTaskStatus::schedule),
        field::required("stats", &SyncTaskStatus::stats),
        field::optional("nextRunAt", &SyncTaskStatus::next_run_at),
    };
};

template <> struct RecordDecl<GetSyncStatusResponse> {
    static constexpr std::string_view name = "GetSyncStatusResponse";
    static constexpr auto fields = std::tuple{
        field::required("syncTasks", &GetSyncStatusResponse::sync_tasks),
    };
};

template <> struct RecordDecl<SyncStateGetTask> {
    static constexpr std::string_view name = "SyncStateGetTask";
    // The entries follow the struct's order, which is not the sorted order that write_state_task
    // uses.
    static constexpr auto fields = std::tuple{
        field::required("key", &SyncStateGetTask::key),
        field::required("state", &SyncStateGetTask::state),
        field::required("initializedAt", &SyncStateGetTask::initialized_at),
        field::required("stats", &SyncStateGetTask::stats),
    };
};

template <> struct RecordDecl<SyncStateGetResponse> {
    static constexpr std::string_view name = "SyncStateGetResponse";
    static constexpr auto fields = std::tuple{
        field::required("tasks", &SyncStateGetResponse::tasks),
    };
};

template <> struct RecordDecl<SyncStateResetResponse> {
    static constexpr std::string_view name = "SyncStateResetResponse";
    static constexpr auto fields = std::tuple{
        field::required("success", &SyncStateResetResponse::success),
    };
};

template <> struct RecordDecl<SyncForceRunResponse> {
    static constexpr std::string_view name = "SyncForceRunResponse";
    // Shares the base's tuple, so a field added there applies here too. Its pointers name the
    // base's member, and C++ lets them be applied to a derived object. The base's specialisation
    // has to stand above this line.
    static constexpr auto fields = RecordDecl<SyncStateResetResponse>::fields;
};

template <> struct RecordDecl<SyncDryRunObject> {
    static constexpr std::string_view name = "SyncDryRunObject";
    static constexpr auto fields = std::tuple{
        field::required("key", &SyncDryRunObject::key),
        field::required("properties", &SyncDryRunObject::properties),
    };
};

template <> struct RecordDecl<SyncDryRunResponse> {
    static constexpr std::string_view name = "SyncDryRunResponse";
    // collectionId is declared optional_defaulted here but plain optional in SyncTaskStatus, so
    // entries cannot be copied between records by key alone.
    static constexpr auto fields = std::tuple{
        field::required("done", &SyncDryRunResponse::done),
        field::required("nextContext", &SyncDryRunResponse::next_context),
        field::required("objects", &SyncDryRunResponse::objects),
        field::optional_defaulted("collectionId", &SyncDryRunResponse::collection_id),
    };
};

template <> struct RecordDecl<SyncDryRunResponseWrapper> {
    static constexpr std::string_view name = "SyncDryRunResponseWrapper";
    static constexpr auto fields = std::tuple{
        field::required("result", &SyncDryRunResponseWrapper::result),
    };
};

template <> struct RecordDecl<WorkflowCapabilitySummary> {
    static constexpr std::string_view name = "WorkflowCapabilitySummary";
    // The disabled flag carries the never_written marker, and the two optional members carry
    // left_out. These markers sit on single entries, so the member types alone do not show how a
    // field is treated.
    static constexpr auto fields = std::tuple{
        field::defaulted("disabled", &WorkflowCapabilitySummary::disabled).never_written(),
        field::required("name", &WorkflowCapabilitySummary::name),
        field::required("description", &WorkflowCapabilitySummary::description),
        field::required("triggerTypes", &WorkflowCapabilitySummary::trigger_types),
        field::optional_defaulted("manualInputSchema", &WorkflowCapabilitySummary::manual_input_schema).left_out(),
        field::optional_defaulted("connections", &WorkflowCapabilitySummary::connections).left_out(),
    };
};

template <> struct RecordDecl<CapabilityState> {
    static constexpr std::string_view name = "CapabilityState";
    // Only definitionId carries left_out; uniqueWebhookIds does not, although both members are
    // optional.
    static constexpr auto fields = std::tuple{
        field::optional_defaulted("uniqueWebhookIds", &CapabilityState::unique_webhook_ids),
        field::optional_defaulted("definitionId", &CapabilityState::definition_id).left_out(),
    };
};

template <> struct RecordDecl<Capability> {
    static constexpr std::string_view name = "Capability";
    // The JSON key is "_tag" while the member is plain tag; the two names are joined only by this
    // entry.
    static constexpr auto fields = std::tuple{
        field::required("_tag", &Capability::tag),
        field::required("key", &Capability::key),
        field::optional_defaulted("state", &Capability::state),
        field::optional_defaulted("workflowData", &Capability::workflow_data).left_out(),
        field::defaulted("webhookUrls", &Capability::webhook_urls).left_out_when_empty(),
        field::optional_defaulted("config", &Capability::config).left_out(),
    };
};

template <> struct RecordDecl<CapabilityWithDisabled> {
    static constexpr std::string_view name = "CapabilityWithDisabled";
    // disabled goes through optional, not required, which fits its third, absent state.
    static constexpr auto fields = std::tuple{
        field::required("_tag", &CapabilityWithDisabled::tag),
        field::required("key", &CapabilityWithDisabled::key),
        field::optional("disabled", &CapabilityWithDisabled::disabled),
    };
};

template <> struct RecordDecl<ListCapabilitiesResponse> {
    static constexpr std::string_view name = "ListCapabilitiesResponse";
    static constexpr auto fields = std::tuple{
        field::required("capabilities", &ListCapabilitiesResponse::capabilities),
        field::optional_defaulted("webhookBaseUrl", &ListCapabilitiesResponse::webhook_base_url),
    };
};

template <> struct RecordDecl<FetchAndSaveCapabilitiesResponse> {
    static constexpr std::string_view name = "FetchAndSaveCapabilitiesResponse";
    // The same sharing as for SyncForceRunResponse: a key added to the listing's tuple is taken up
    // here with no further edit, and only the record name differs.
    static constexpr auto fields = RecordDecl<ListCapabilitiesResponse>::fields;
};

template <> struct RecordDecl<RunCapabilityResponse> {
    static constexpr std::string_view name = "RunCapabilityResponse";
    static constexpr auto fields = std::tuple{
        field::required("result", &RunCapabilityResponse::result),
    };
};

template <> struct RecordDecl<UpdateCapabilityDisabledResponse> {
    static constexpr std::string_view name = "UpdateCapabilityDisabledResponse";
    static constexpr auto fields = std::tuple{
        field::required("capability", &UpdateCapabilityDisabledResponse::capability),
    };
};

template <> struct RecordDecl<UpdateWebhookSyncVerificationEnabledResponse> {
    static constexpr std::string_view name = "UpdateWebhookSyncVerificationEnabledResponse";
    static constexpr auto fields = std::tuple{
        field::required("capability", &UpdateWebhookSyncVerificationEnabledResponse::capability),
    };
};

// The sync state output holds a task as an untyped value, whose keys then
// print in byte order; absent or non-finite numbers become null.
nlohmann::json to_json_value(const SyncTaskStats& stats);
// One task of `sync state get --json`: its members in byte order of their keys.
void write_state_task(JsonWriter& w, const SyncStateGetTask& task);

// A capability schedule: "every 15m", "interval (unknown)", "continuous" or
// "unknown".
std::string format_schedule(const Value& schedule);

}  // namespace lmr::records

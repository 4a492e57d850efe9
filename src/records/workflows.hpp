// The service's workflow run records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enums.hpp"
#include "records/record.hpp"
#include "records/value.hpp"

namespace lmr::records {

// Times and status are kept as the service's text. Nothing here parses them, so a status this
// program has no name for can still be held.
struct WorkflowRun {
    std::string run_id;
    // This may be absent while latest_attempt_run_id is required, so code that needs some attempt
    // to name can rely on the latter.
    std::optional<std::string> attempt_run_id;
    std::string latest_attempt_run_id;
    std::string workflow_key;
    std::string status;
    std::optional<std::string> trigger_type;
    std::optional<std::string> actor_name;
    std::string started_at;
    std::optional<std::string> ended_at;
    std::uint64_t attempt_number{};
    std::optional<Value> workflow_input_request;
    std::optional<std::string> workflow_wait_until;
};

struct WorkflowRunAttempt {
    std::string attempt_run_id;
    std::uint64_t attempt_number{};
    std::string status;
    std::string started_at;
    std::optional<std::string> ended_at;
};

struct GetWorkflowRunResponse {
    WorkflowRun run;
};

// An unset next_cursor means the answer named no further page; a set one is the text to pass as
// the cursor of the next ListWorkflowRunsRequest.
struct ListWorkflowRunsResponse {
    std::vector<WorkflowRun> runs;
    std::optional<std::string> next_cursor;
};

// run_id stands once beside the list. A WorkflowRunAttempt carries no run_id, so an attempt taken
// out of this response no longer tells which run it belongs to.
struct ListWorkflowRunAttemptsResponse {
    std::string run_id;
    std::vector<WorkflowRunAttempt> attempts;
    std::optional<std::string> next_cursor;
};

// The run comes back whole, as in GetWorkflowRunResponse, with already_finished beside it instead
// of inside it.
struct CancelWorkflowRunResponse {
    WorkflowRun run;
    bool already_finished{};
};

// Names both the run and the attempt, so a reader can tell which attempt the logs belong to.
struct GetWorkflowRunLogsResponse {
    std::string run_id;
    std::string attempt_run_id;
    std::uint64_t attempt_number{};
    // Owned text of any size; move the response rather than copy it.
    std::string logs;
    std::string log_object_status;
};

// endedAt differs from the other optional members: it is declared with field::optional rather than
// optional_defaulted and has no left_out(), so an unset end isn't dropped on writing as an unset
// triggerType is. Keep that difference in mind when adding a member, and pick the form by how the
// service treats the missing key.
template <> struct RecordDecl<WorkflowRun> {
    static constexpr std::string_view name = "WorkflowRun";
    static constexpr auto fields = std::tuple{
        field::required("runId", &WorkflowRun::run_id),
        field::optional_defaulted("attemptRunId", &WorkflowRun::attempt_run_id).left_out(),
        field::required("latestAttemptRunId", &WorkflowRun::latest_attempt_run_id),
        field::required("workflowKey", &WorkflowRun::workflow_key),
        field::required("status", &WorkflowRun::status),
        field::optional_defaulted("triggerType", &WorkflowRun::trigger_type).left_out(),
        field::optional_defaulted("actorName", &WorkflowRun::actor_name).left_out(),
        field::required("startedAt", &WorkflowRun::started_at),
        field::optional("endedAt", &WorkflowRun::ended_at),
        field::required("attemptNumber", &WorkflowRun::attempt_number),
        field::optional_defaulted("workflowInputRequest", &WorkflowRun::workflow_input_request).left_out(),
        field::optional_defaulted("workflowWaitUntil", &WorkflowRun::workflow_wait_until).left_out(),
    };
};

// endedAt is declared as in WorkflowRun, without left_out(); change the two together.
template <> struct RecordDecl<WorkflowRunAttempt> {
    static constexpr std::string_view name = "WorkflowRunAttempt";
    static constexpr auto fields = std::tuple{
        field::required("attemptRunId", &WorkflowRunAttempt::attempt_run_id),
        field::required("attemptNumber", &WorkflowRunAttempt::attempt_number),
        field::required("status", &WorkflowRunAttempt::status),
        field::required("startedAt", &WorkflowRunAttempt::started_at),
        field::optional("endedAt", &WorkflowRunAttempt::ended_at),
    };
};

template <> struct RecordDecl<GetWorkflowRunResponse> {
    static constexpr std::string_view name = "GetWorkflowRunResponse";
    static constexpr auto fields = std::tuple{
        field::required("run", &GetWorkflowRunResponse::run),
    };
};

// runs is required, so having no runs takes an empty list, while nextCursor may be absent
// altogether.
template <> struct RecordDecl<ListWorkflowRunsResponse> {
    static constexpr std::string_view name = "ListWorkflowRunsResponse";
    static constexpr auto fields = std::tuple{
        field::required("runs", &ListWorkflowRunsResponse::runs),
        field::optional_defaulted("nextCursor", &ListWorkflowRunsResponse::next_cursor).left_out(),
    };
};

template <> struct RecordDecl<ListWorkflowRunAttemptsResponse> {
    static constexpr std::string_view name = "ListWorkflowRunAttemptsResponse";
    static constexpr auto fields = std::tuple{
        field::required("runId", &ListWorkflowRunAttemptsResponse::run_id),
        field::required("attempts", &ListWorkflowRunAttemptsResponse::attempts),
        field::optional_defaulted("nextCursor", &ListWorkflowRunAttemptsResponse::next_cursor).left_out(),
    };
};

template <> struct RecordDecl<CancelWorkflowRunResponse> {
    static constexpr std::string_view name = "CancelWorkflowRunResponse";
    static constexpr auto fields = std::tuple{
        field::required("run", &CancelWorkflowRunResponse::run),
        field::required("alreadyFinished", &CancelWorkflowRunResponse::already_finished),
    };
};

// None of the five keys is optional, so an attempt without output still needs logs, as an empty
// string.
template <> struct RecordDecl<GetWorkflowRunLogsResponse> {
    static constexpr std::string_view name = "GetWorkflowRunLogsResponse";
    static constexpr auto fields = std::tuple{
        field::required("runId", &GetWorkflowRunLogsResponse::run_id),
        field::required("attemptRunId", &GetWorkflowRunLogsResponse::attempt_run_id),
        field::required("attemptNumber", &GetWorkflowRunLogsResponse::attempt_number),
        field::required("logs", &GetWorkflowRunLogsResponse::logs),
        field::required("logObjectStatus", &GetWorkflowRunLogsResponse::log_object_status),
    };
};

}  // namespace lmr::records

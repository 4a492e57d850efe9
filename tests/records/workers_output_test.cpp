// JSON output of the workers, sync and workflow records and the workers
// request bodies: key order, absent members (left out or null), exact bytes.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/read_helpers.hpp"

#include "records/sync.hpp"
#include "records/workers.hpp"
#include "records/workers_requests.hpp"
#include "records/workflows.hpp"
#include "records/value_access.hpp"
#include "support/compact_values.hpp"

namespace lmr::records {
namespace {

// The interval is in milliseconds: 900000 / 60000 is 15 minutes, and 5400000.0, a floating-point
// number, is accepted as 90 minutes, shown as 1h 30m. An interval that is missing or given as a
// string keeps its kind and says unknown; a type that is missing, differs in case or is not a
// string loses the kind as well.
TEST(WorkersOutput, Schedules) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"type":"interval","intervalMs":900000})", "every 15m"},
        {R"({"type":"interval","intervalMs":5400000.0})", "every 1h 30m"},
        {R"({"type":"interval","intervalMs":30000})", "every 30.0s"},
        {R"({"type":"interval"})", "interval (unknown)"},
        {R"({"type":"interval","intervalMs":"900000"})", "interval (unknown)"},
        {R"({"type":"continuous"})", "continuous"},
        {R"({"type":"Continuous"})", "unknown"},
        {R"({"type":1})", "unknown"},
        {"[]", "unknown"},
    };
    for (const auto& [schedule, text] : cases) EXPECT_EQ(format_schedule(value_from_text(schedule)), text) << schedule;
}

using testing::outcome;
using testing::parse;

// Reads a record and writes it back, so a row covers both directions. Each instance has the same
// plain signature whatever T is, which lets the table below hold pointers to them.
template <class T>
std::string compact(std::string_view json) {
    return *write_compact(parse<T>(json));
}

// Whether an absent member is left out or written as null is set for each member, not for each
// record: a run without an actor has no `actorName`, yet its `exitCode` and `endedAt` are null.
// Callers that parse this output depend on the difference, so a changed row means a changed
// format.
TEST(WorkersOutput, AbsentMembersAreLeftOutOrNullPerMember) {
    struct Row {
        // A function pointer picks the record type for the row, so that one table can mix types.
        std::string (*write)(std::string_view);
        std::string input;
        std::string output;
    };
    // Some inputs do not come back as given. An empty `webhookUrls` is dropped, an absent
    // `dailyUsage` becomes an empty array, `disabled` of a workflow summary is read but not
    // written, and the type `{"attached":null}` is written as the plain string `attached`. Free
    // values such as `config` have their keys sorted, while record members keep their declared
    // order.
    const Row rows[] = {
        {compact<Worker>, R"({"workerId":"w","name":"n","spaceId":"s","createdAt":"c","updatedAt":"u","updatedByName":null})",
         R"({"workerId":"w","name":"n","spaceId":"s","createdAt":"c","updatedAt":"u"})"},
        {compact<records::Run>, R"({"workerId":"w","spaceId":"s","runId":"r","name":"n","startedAt":"t"})",
         R"({"workerId":"w","spaceId":"s","runId":"r","name":"n","exitCode":null,"startedAt":"t","endedAt":null})"},
        {compact<records::Run>, R"(["w","s","r","n","a",-3,"t","e"])",
         R"({"workerId":"w","spaceId":"s","runId":"r","name":"n","actorName":"a","exitCode":-3,"startedAt":"t","endedAt":"e"})"},
        {compact<ListRunsResponse>, R"({"runs":[]})", R"({"runs":[]})"},
        {compact<Capability>, R"({"_tag":"webhook","key":"k","webhookUrls":[]})", R"({"_tag":"webhook","key":"k","state":null})"},
        {compact<Capability>, R"({"_tag":"webhook","key":"k","state":{},"webhookUrls":["u"],"config":{"b":1,"a":2}})",
         R"({"_tag":"webhook","key":"k","state":{"uniqueWebhookIds":null},"webhookUrls":["u"],"config":{"a":2,"b":1}})"},
        {compact<Capability>, R"(["sync","k"])", R"({"_tag":"sync","key":"k","state":null})"},
        {compact<CapabilityState>, R"([])", R"({"uniqueWebhookIds":null})"},
        {compact<DatabaseDeclaration>, R"({"key":"db","type":"managed"})", R"({"key":"db","type":"managed","collectionId":null})"},
        {compact<DatabaseDeclaration>, R"(["db",{"attached":null},"pk","c"])",
         R"({"key":"db","type":"attached","primaryKeyProperty":"pk","collectionId":"c"})"},
        {compact<StartOauthResponse>, R"({"authorizationUrl":"a","state":"s"})", R"({"authorizationUrl":"a","state":"s"})"},
        {compact<GetOauthTokenResponse>, R"({"accessToken":"t"})", R"({"accessToken":"t","expiresAt":null})"},
        {compact<DescribedFunction>, R"({"description":"d","documentation":"","functionName":"f","mutating":true,"signature":"s"})",
         R"({"description":"d","documentation":"","functionName":"f","mutating":true,"signature":"s","signatureDocumentation":null})"},
        {compact<SyncTaskStatusCheck>, R"({"slug":"s","status":"ok","description":"d"})",
         R"({"slug":"s","status":"ok","description":"d","error":null})"},
        {compact<WorkflowCapabilitySummary>, R"({"disabled":true,"name":"n","description":"d","triggerTypes":["manual"]})",
         R"({"name":"n","description":"d","triggerTypes":["manual"]})"},
        {compact<WorkflowRun>, R"(["r",null,"l","k","running",null,null,"t"])", ""},
        {compact<WorkflowRun>, R"({"runId":"r","latestAttemptRunId":"l","workflowKey":"k","status":"done","startedAt":"t","attemptNumber":1})",
         R"({"runId":"r","latestAttemptRunId":"l","workflowKey":"k","status":"done","startedAt":"t","endedAt":null,"attemptNumber":1})"},
        {compact<WorkflowRunAttempt>, R"({"attemptRunId":"a","attemptNumber":2,"status":"s","startedAt":"t"})",
         R"({"attemptRunId":"a","attemptNumber":2,"status":"s","startedAt":"t","endedAt":null})"},
        {compact<ListWorkflowRunAttemptsResponse>, R"({"runId":"r","attempts":[]})", R"({"runId":"r","attempts":[]})"},
        {compact<GetWorkerUsageResponse>,
         R"({"worker":["w","n","s","c","u",null,null,null],"days":7,"usage":[1,0.5,2,3,4,5]})",
         R"({"worker":{"workerId":"w","name":"n","spaceId":"s","createdAt":"c","updatedAt":"u"},"days":7,"usage":{"sandboxCount":1,"credits":0.5,"activeCpuDurationMs":2,"durationMs":3,"networkIngressBytes":4,"networkEgressBytes":5},"dailyUsage":[]})"},
    };
    for (const auto& row : rows) {
        // The row with an empty output is passed over before its input is parsed: that array is
        // too short to be read, and its error is checked after the loop.
        if (row.output.empty()) continue;
        EXPECT_EQ(row.write(row.input), row.output) << row.input;
    }
    // A workflow run cut off after its eighth element has no `endedAt`, which
    // has no default: the array form is too short there.
    EXPECT_EQ(read<WorkflowRun>(R"(["r",null,"l","k","running",null,null,"t"])").error().message,
              "invalid length 8, expected struct WorkflowRun with 12 elements at line 1 column 42");
    // The length named is the index of the first missing element that has no default, not the
    // number of elements given. Here one element is present and the second may be absent, so the
    // third, at index 2, is the one reported. By the same rule eight elements report 8.
    EXPECT_EQ(read<WorkflowRun>(R"(["r"])").error().message, "invalid length 2, expected struct WorkflowRun with 12 elements at line 1 column 5");
    // Reading stops at the first failure, so the empty `usage` and the null `dailyUsage` after the
    // worker are never reached. Inside a record without a tag the position is kept: the worker's
    // closing bracket is byte 12.
    EXPECT_EQ(read<GetWorkerUsageResponse>(R"({"worker":[],"days":1,"usage":[],"dailyUsage":null})").error().message,
              "invalid length 0, expected struct Worker with 8 elements at line 1 column 12");
}

// The same statistics are written in two ways: in declared member order by `write_compact`, and
// with sorted keys at each level as part of a state task.
TEST(WorkersOutput, SyncRecords) {
    // A complete object, reused as the `stats` member of the two larger texts below.
    // `lastFailedAt` is put last on purpose of the check: the output must place it by declaration,
    // not by input order.
    const std::string stats = R"({"consecutiveFailureCount":1,"recentRunDurationsMs":[],"totalUpsertsProcessed":2,"totalDeletesProcessed":3,)"
                              R"("cycleUpsertsProcessed":4,"cycleDeletesProcessed":5,"consecutiveEmptyResponseCount":6,"consecutiveHasMoreCount":7,"lastFailedAt":12.5})";
    EXPECT_EQ(compact<SyncTaskStats>(stats),
              R"({"lastExecutionStartedAt":null,"lastSucceededAt":null,"lastCompletedAt":null,"lastFailedAt":12.5,"failingSince":null,)"
              R"("consecutiveFailureCount":1,"lastFailureErrorMessage":null,"lastSystemErrorMessage":null,"recentRunDurationsMs":[],)"
              R"("cycleStartedAt":null,"totalUpsertsProcessed":2,"totalDeletesProcessed":3,"cycleUpsertsProcessed":4,)"
              R"("cycleDeletesProcessed":5,"consecutiveEmptyResponseCount":6,"consecutiveHasMoreCount":7})");

    // The added brace closes the outer object, since `stats` already closes its own.
    auto task = parse<SyncStateGetTask>(R"({"key":"k","state":{"z":1,"a":null},"initializedAt":1700000000000,"stats":)" + stats + "}");
    output::JsonWriter written(output::JsonWriter::Style::Compact);
    // This writer sorts the members of the task and of its statistics, so `initializedAt` comes
    // before `key`. The time is given as an integer but held as a floating-point number, hence the
    // `.0` in the output, while the counters stay integers.
    write_state_task(written, task);
    EXPECT_EQ(*std::move(written).finish(),
              R"({"initializedAt":1700000000000.0,"key":"k","state":{"a":null,"z":1},"stats":{"consecutiveEmptyResponseCount":6,)"
              R"("consecutiveFailureCount":1,"consecutiveHasMoreCount":7,"cycleDeletesProcessed":5,"cycleStartedAt":null,)"
              R"("cycleUpsertsProcessed":4,"failingSince":null,"lastCompletedAt":null,"lastExecutionStartedAt":null,"lastFailedAt":12.5,)"
              R"("lastFailureErrorMessage":null,"lastSucceededAt":null,"lastSystemErrorMessage":null,"recentRunDurationsMs":[],)"
              R"("totalDeletesProcessed":3,"totalUpsertsProcessed":2}})");

    // `done` and the collection ID are not set, so the output also pins their defaults, false and
    // null. The object's properties are a free value, and its keys come out sorted.
    SyncDryRunResponse dry;
    dry.next_context = value_from_text("{}");
    dry.objects.push_back({"k1", value_from_text(R"({"b":"x","a":1})")});
    EXPECT_EQ(*write_compact(dry), R"({"done":false,"nextContext":{},"objects":[{"key":"k1","properties":{"a":1,"b":"x"}}],"collectionId":null})");

    // A sync task without `capabilityType` is a sync task; null is refused.
    const std::string status = R"({"capabilityKey":"k","status":"ok","executing":false,"checks":[],"disabled":false,"schedule":null,"stats":)" + stats;
    EXPECT_EQ(parse<SyncTaskStatus>(status + "}").capability_type, CapabilityType::Sync);
    EXPECT_EQ(parse<SyncTaskStatus>(status + R"(,"capabilityType":"ai_connector"})").capability_type, CapabilityType::AiConnector);
    // The default applies only when the key is absent. A null is present and is read as a
    // capability type, which fails, with a position counted over the whole joined text.
    EXPECT_EQ(read<SyncTaskStatus>(status + R"(,"capabilityType":null})").error().message, "expected value at line 1 column 366");
}

// `write_members` adds a record's members to an object that is already open and writes no braces
// of its own, so the caller can put its own keys first.
TEST(WorkersOutput, WorkflowSummaryMembersInsideAnotherObject) {
    auto summary = parse<WorkflowCapabilitySummary>(R"({"name":"n","description":"d","triggerTypes":[],"connections":[{"y":1,"x":2}]})");
    JsonWriter w(JsonWriter::Style::Indented);
    w.begin_object();
    w.key("key");
    w.string("wf");
    w.key("paused");
    w.boolean(false);
    // This must stand between `begin_object` and `end_object`, after the value of `paused`: the
    // caller's keys then lead, and the members follow at the same indentation.
    write_members(w, summary);
    w.end_object();
    EXPECT_EQ(*std::move(w).finish(),
              "{\n  \"key\": \"wf\",\n  \"paused\": false,\n  \"name\": \"n\",\n  \"description\": \"d\",\n  \"triggerTypes\": [],\n"
              "  \"connections\": [\n    {\n      \"x\": 2,\n      \"y\": 1\n    }\n  ]\n}");
}

// An optional member without a value is left out with its key and is never sent as null. Presence
// decides, not the value: `createApp` set to false is written, and so is an empty list of secrets.
TEST(WorkersRequests, BodiesAreCompactWithTheirKeysInOrder) {
    // The generic lambda takes each request type in turn. It dereferences the result without a
    // check, because these requests are expected to be writable.
    auto body = [](const auto& request) { return *write_compact(request); };
    EXPECT_EQ(body(EmptyRequest{}), "{}");
    EXPECT_EQ(body(CreateWorkerRequest{"my worker", "source", std::nullopt, std::nullopt}), R"({"name":"my worker","uploadType":"source"})");
    EXPECT_EQ(body(CreateWorkerRequest{"w", "bundle", false, "d"}), R"({"name":"w","uploadType":"bundle","createApp":false,"description":"d"})");
    EXPECT_EQ(body(DetachDatabaseRequest{"w", "db", std::nullopt}), R"({"workerId":"w","databaseKey":"db"})");
    // Either the database key or the collection ID can name the database, and the absent one
    // leaves no trace in the body.
    EXPECT_EQ(body(DetachDatabaseRequest{"w", std::nullopt, "c"}), R"({"workerId":"w","collectionId":"c"})");
    EXPECT_EQ(body(AttachDatabaseRequest{"w", "db", "c"}), R"({"workerId":"w","databaseKey":"db","collectionId":"c"})");
    // `context` is a JSON value, not an optional, so a null is sent as null instead of being left
    // out.
    EXPECT_EQ(body(SyncDryRunRequest{"w", "k", nullptr, false}), R"({"workerId":"w","capabilityKey":"k","context":null,"stream":false})");
    // In this initializer the outer braces make an object, since each entry is a pair that starts
    // with a string, but `{1, 2}` makes an array. Keys of the arguments are sorted, so `a`
    // precedes `z`, while the request's own members keep their order.
    EXPECT_EQ(body(RunCapabilityRequest{"w", "k", nlohmann::json{{"z", 1}, {"a", {1, 2}}}, true}),
              R"({"workerId":"w","capabilityKey":"k","args":{"a":[1,2],"z":1},"stream":true})");
    EXPECT_EQ(body(ListRunsForWorkerRequest{"w", 25, std::nullopt}), R"({"workerId":"w","pageSize":25})");
    // The second member is unset and skipped, so `status` directly follows `workerId` without a
    // stray comma.
    EXPECT_EQ(body(ListWorkflowRunsRequest{"w", std::nullopt, "failed", 10, "c"}), R"({"workerId":"w","status":"failed","pageSize":10,"cursor":"c"})");
    EXPECT_EQ(body(ListWorkflowRunAttemptsRequest{"w", "r", 5, std::nullopt}), R"({"workerId":"w","runId":"r","pageSize":5})");
    EXPECT_EQ(body(WorkflowRunRequest{"w", "r", "a"}), R"({"workerId":"w","runId":"r","attemptRunId":"a"})");
    EXPECT_EQ(body(UpsertSecretsRequest{"w", {}}), R"({"workerId":"w","secrets":[]})");
    // The secret contains a quote and a line feed, which must be escaped for the body to remain
    // valid JSON on one line.
    EXPECT_EQ(body(UpsertSecretsRequest{"w", {{"K", "v\"\n"}}}), R"({"workerId":"w","secrets":[{"key":"K","value":"v\"\n"}]})");
    // An explicit empty object is needed for `{}`; a default `nlohmann::json` is null and would be
    // written as such.
    EXPECT_EQ(body(CallFunctionRequest{"f", nlohmann::json::object()}), R"({"functionName":"f","functionArgs":{}})");
    EXPECT_EQ(body(FetchAndSaveCapabilitiesRequest{"w", std::nullopt, true}), R"({"workerId":"w","markDeploymentComplete":true})");
    EXPECT_EQ(body(UpdateCapabilityDisabledRequest{"w", "k", "workflow", true}),
              R"({"workerId":"w","capabilityKey":"k","capabilityType":"workflow","disabled":true})");
    EXPECT_EQ(body(WorkerIdRequest{"a\"b"}), R"({"workerId":"a\"b"})");
}

// The quote and the backslash are the characters that would break the text if written raw, so both
// are followed through writing and reading. The empty status is written as an empty string, not
// left out.
TEST(CookbookCatalog, RecipesWriteCompactAndReadBack) {
    CookbookRecipe recipe{"id\"1", "path\\x", "worker-basic", ""};
    auto text = write_compact(recipe);
    EXPECT_EQ(*text, R"({"id":"id\"1","path":"path\\x","kind":"worker-basic","status":""})");
    auto back = read<CookbookRecipe>(*text);
    // The members below are read through `back`, so a failed read has to end the test here.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, "id\"1");
    EXPECT_EQ(back->path, "path\\x");
    // An integer field refuses a number written with a fraction, even when it is whole: `1.0` is
    // not taken as 1. The column is that of the number's last byte, 14: 11 bytes up to the colon
    // and 3 for the number.
    EXPECT_EQ(read<CookbookCatalog>(R"({"version":1.0,"recipes":[]})").error().message,
              "invalid type: floating point `1.0`, expected u64 at line 1 column 14");
}

}  // namespace
}  // namespace lmr::records

// Each service record of workers, sync and workflows against the cases its
// own fields make interesting: presence, nulls, number ranges, nested
// failures and array forms. The shared rules (syntax, positions, nesting)
// are covered once in reader_test; here messages are compared without their
// position.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/read_helpers.hpp"

#include "records/sync.hpp"
#include "records/workers.hpp"
#include "records/workflows.hpp"
#include "records/value_access.hpp"
#include "support/compact_values.hpp"

namespace lmr::records {
namespace {

using testing::parse;

// One input text and the outcome it must give. The tables fill it by brace order, input first, so
// the two members must keep their order.
struct Case {
    // May be glued together from the shared samples below, so a change to a sample changes the
    // input of each case built on it.
    std::string json;
    std::string expected;  // "ok", or the failure without " at line L column C"
};

// Reduces a read to one comparable string. The cut is made at the last " at line ", so the same
// words quoted from the input earlier in the message survive. A message without that suffix comes
// back whole, because rfind then gives npos and substr takes everything.
template <class T>
std::string message(std::string_view json) {
    auto r = read<T>(json);
    if (r) return "ok";
    std::string text = r.error().message;
    return text.substr(0, text.rfind(" at line "));
}

// EXPECT_EQ does not stop the test, so one failing case still lets the rest of the table run. The
// input is printed because the line number in the report is the same for each case.
template <class T>
void expect_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(message<T>(c.json), c.expected) << "input: " << c.json;
}

// Holds just the five members a worker needs. Cases add optional members through with(), or write
// out a shorter object when one has to be missing.
const std::string kWorker = R"({"workerId":"w","name":"n","spaceId":"s","createdAt":"c","updatedAt":"u"})";
// The eight members of SyncTaskStats with zero or empty values. It ends in a closing brace, which
// with() relies on when it adds a repeated member.
const std::string kStats = R"({"consecutiveFailureCount":0,"recentRunDurationsMs":[],"totalUpsertsProcessed":0,)"
                           R"("totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
                           R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0})";

// `base` (an object) with `members` added before its closing brace.
std::string with(const std::string& base, std::string_view members) {
    // Drops the last character and puts a comma in its place, so base must end in its brace with
    // no space after it and must already have a member: "{}" would become "{,...". Member names
    // are not checked, and the duplicate-field cases use this by adding a name that base already
    // has.
    return base.substr(0, base.size() - 1) + "," + std::string(members) + "}";
}

// Besides plain presence, this fixes two rules for lists: an explicit null is not an empty list,
// and one bad element fails the whole response even when the element before it was good.
TEST(WorkerRecords, WorkersAndUploads) {
    expect_all<ListWorkersResponse>({
        {"{\"workers\":[" + kWorker + "]}", "ok"},
        {"{\"workers\":[" + with(kWorker, R"("updatedByName":null,"appId":null,"appInstallationId":null,"description":"d")") + "]}", "ok"},
        {R"({"workers":[{"workerId":"w","name":"n","spaceId":"s","updatedAt":"u"}]})", "missing field `createdAt`"},
        {"{\"workers\":[" + kWorker + R"(,{"workerId":"w","name":"n","spaceId":"s","updatedAt":"u"}]})", "missing field `createdAt`"},
        {R"({"workers":null})", "invalid type: null, expected a sequence"},
    });
    // A repeated member is an error even when both values are equal. The array form is also tried,
    // where an empty array fails on length and the message uses the singular "element".
    expect_all<GetWorkerResponse>({
        {"{\"worker\":" + kWorker + "}", "ok"},
        {"{\"worker\":" + kWorker + ",\"worker\":" + kWorker + "}", "duplicate field `worker`"},
        {"[]", "invalid length 0, expected struct GetWorkerResponse with 1 element"},
    });
    expect_all<RenameWorkerResponse>({{"[]", "invalid length 0, expected struct RenameWorkerResponse with 1 element"}});
    // manifestUpload may be absent or null, but once it is an object its own members are required.
    // fields has no such freedom: null is refused, and a number inside it is not turned into text.
    expect_all<CreateWorkerResponse>({
        {"{\"worker\":" + kWorker + R"(,"url":"u","fields":{}})", "ok"},
        {"{\"worker\":" + kWorker + R"(,"url":"u","fields":{},"manifestUpload":null})", "ok"},
        {"{\"worker\":" + kWorker + R"(,"url":"u","fields":null})", "invalid type: null, expected a map"},
        {"{\"worker\":" + kWorker + R"(,"url":"u","fields":{"key":5}})", "invalid type: integer `5`, expected a string"},
        {"{\"worker\":" + kWorker + R"(,"url":"u","fields":{},"manifestUpload":{"url":"m"}})", "missing field `fields`"},
    });
    // The array form is stricter than the object form of an optional member: two elements are
    // refused here, so the place of the manifest must be filled.
    expect_all<UpdateWorkerResponse>({
        {R"({"url":"u","fields":{"a":"1"},"manifestUpload":{"url":"m","fields":{}}})", "ok"},
        {R"(["u",{}])", "invalid length 2, expected struct UpdateWorkerResponse with 3 elements"},
    });
    expect_all<DownloadWorkerSourceResponse>({
        {R"({"workerId":"w","spaceId":"s","downloadUrl":"d"})", "ok"},
        {R"({"workerId":"w","spaceId":"s"})", "missing field `downloadUrl`"},
    });

    // Repeated keys inside a map are data, not record members, so they do not fail. The input
    // gives "a" as "1" and then "3", and the later value stays.
    auto created = parse<CreateWorkerResponse>("{\"worker\":" + kWorker +
                                               R"(,"url":"u","fields":{"b":"2","a":"1","a":"3"},"manifestUpload":{"url":"m","fields":{}}})");
    EXPECT_EQ(created.fields, (std::map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(created.manifest_upload);
    EXPECT_EQ(created.manifest_upload->url, "m");
}

// The version is a number, so the text "1" is refused. Status is required for each recipe, while
// tags may be left out, as the third case gets as far as reporting status.
TEST(WorkerRecords, TemplateCatalogue) {
    const std::string recipe = R"({"id":"basic","path":"workers/basic","kind":"worker-ts","status":"ready","tags":["x"]})";
    expect_all<CookbookCatalog>({
        {"{\"version\":2,\"recipes\":[" + recipe + "]}", "ok"},
        {R"({"version":"1","recipes":[]})", "invalid type: string \"1\", expected u64"},
        {R"({"version":1,"recipes":[{"id":"a","path":"p","kind":"k"}]})", "missing field `status`"},
        {R"({"version":1,"recipes":null})", "invalid type: null, expected a sequence"},
        {R"({"recipes":[]})", "missing field `version`"},
    });
    // The same recipe twice gives two entries: the id is not used to merge or refuse them.
    auto twice = parse<CookbookCatalog>("{\"version\":1,\"recipes\":[" + recipe + "," + recipe + "]}");
    EXPECT_EQ(twice.recipes.size(), 2u);
}

TEST(WorkerRecords, Runs) {
    // The members a run cannot do without. Actor name, exit code and end time are left out here
    // and added by the cases that need them.
    const std::string run = R"({"workerId":"w","spaceId":"s","runId":"r","name":"n","startedAt":"t"})";
    // When several members are missing, the first in the record's own order is named: without
    // runId and startedAt the message says runId. Names are case-sensitive, so "WorkerId" is
    // passed over as an unknown member and workerId counts as missing. The exit code
    // 9223372036854775808 is one above the largest i64 and fails as a value, while 1.0 fails as a
    // type. In the nested arrays the outer one is the response, the next the list and the inner
    // one a run, which needs its eight places even when the last is null.
    expect_all<ListRunsResponse>({
        {R"({"runs":[]})", "ok"},
        {R"({"runs":[],"nextCursor":null})", "ok"},
        {"{\"runs\":[" + with(run, R"("actorName":null,"exitCode":null,"endedAt":null)") + "]}", "ok"},
        {R"({"runs":[{"workerId":"w","spaceId":"s","runId":"r","name":"n"}]})", "missing field `startedAt`"},
        {R"({"runs":[{"workerId":"w","spaceId":"s","name":"n"}]})", "missing field `runId`"},
        {R"({"runs":[{"WorkerId":"w","spaceId":"s","runId":"r","name":"n","startedAt":"t"}]})", "missing field `workerId`"},
        {"{\"runs\":[" + with(run, R"("exitCode":1.0)") + "]}", "invalid type: floating point `1.0`, expected i64"},
        {"{\"runs\":[" + with(run, R"("exitCode":9223372036854775808)") + "]}",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"{\"runs\":[" + with(run, R"("exitCode":"1")") + "]}", "invalid type: string \"1\", expected i64"},
        {R"([[["w","s","r","n",null,null,"t",null]]])", "ok"},
        {R"([[["w","s","r","n",null,null,"t"]]])", "invalid length 7, expected struct Run with 8 elements"},
    });
    // An empty log is a valid answer, but null is not read as an empty one.
    expect_all<GetRunLogsResponse>({
        {R"({"logs":""})", "ok"},
        {R"({"logs":null})", "invalid type: null, expected a string"},
        {R"({})", "missing field `logs`"},
    });
    // Negative exit codes are kept with their sign, and the next check makes sure that 0 is
    // delivered as a value and not mistaken for no exit code.
    EXPECT_EQ(parse<ListRunsResponse>("{\"runs\":[" + with(run, R"("exitCode":-1)") + "]}").runs[0].exit_code, -1);
    EXPECT_EQ(parse<ListRunsResponse>("{\"runs\":[" + with(run, R"("exitCode":0)") + "]}").runs[0].exit_code, 0);
    // The cursor's place may be left out of the array form, unlike the last place of a run.
    EXPECT_FALSE(parse<ListRunsResponse>(R"([[]])").next_cursor);
}

TEST(WorkerRecords, Usage) {
    // credits is written as the integer 0 on purpose: a floating-point field accepts integers,
    // whereas the integer fields refuse 7.0.
    const std::string summary = R"({"sandboxCount":1,"credits":0,"activeCpuDurationMs":2,"durationMs":3,"networkIngressBytes":4,"networkEgressBytes":5})";
    // creditsMicro is the largest u64, which would lose precision if it passed through a double or
    // overflow a signed type. The member "extra" shows that unknown names are skipped along with
    // their nested values.
    const std::string bucket = R"({"day":"2025-01-01","sandboxCount":1,"creditsMicro":18446744073709551615,"activeCpuDurationMs":2,)"
                               R"("durationMs":3,"networkIngressBytes":4,"networkEgressBytes":5,"extra":[1]})";
    // Left without its closing brace, so that each case can add dailyUsage or close the object at
    // once.
    const std::string report = "{\"worker\":" + kWorker + ",\"days\":7,\"usage\":" + summary;
    // Values are checked as they are met, and missing members only at the end of their object. So
    // credits set to null is reported before the absent durations, and creditsMicro of -5 before
    // the rest of its bucket. With both credits and durationMs absent, credits is named, being
    // first in order. dailyUsage may be absent, also in the array form, but not null.
    expect_all<GetWorkerUsageResponse>({
        {report + "}", "ok"},
        {report + ",\"dailyUsage\":[]}", "ok"},
        {report + ",\"dailyUsage\":[" + bucket + "]}", "ok"},
        {report + ",\"dailyUsage\":null}", "invalid type: null, expected a sequence"},
        {"{\"worker\":" + kWorker + ",\"days\":-1,\"usage\":" + summary + "}", "invalid value: integer `-1`, expected u64"},
        {"{\"worker\":" + kWorker + ",\"days\":7.0,\"usage\":" + summary + "}", "invalid type: floating point `7.0`, expected u64"},
        {"{\"worker\":" + kWorker + ",\"days\":\"7\",\"usage\":" + summary + "}", "invalid type: string \"7\", expected u64"},
        {"{\"worker\":" + kWorker + ",\"days\":7,\"usage\":{\"sandboxCount\":1,\"credits\":null}}", "invalid type: null, expected f64"},
        {"{\"worker\":" + kWorker + ",\"days\":7,\"usage\":{\"sandboxCount\":1,\"activeCpuDurationMs\":2,\"networkIngressBytes\":4,"
                                    "\"networkEgressBytes\":5}}",
         "missing field `credits`"},
        {report + R"(,"dailyUsage":[{"sandboxCount":1}]})", "missing field `day`"},
        {report + R"(,"dailyUsage":[)" + bucket + R"(,{"day":"d","sandboxCount":1,"creditsMicro":-5}]})",
         "invalid value: integer `-5`, expected u64"},
        {"[" + kWorker + ",7," + summary + "]", "ok"},
    });
    // Reads the values back: the integer 0 arrives as 0.0 and the largest u64 arrives unchanged.
    auto read = parse<GetWorkerUsageResponse>(report + ",\"dailyUsage\":[" + bucket + "]}");
    EXPECT_EQ(read.usage.credits, 0.0);
    EXPECT_EQ(read.daily_usage[0].credits_micro, UINT64_MAX);
}

TEST(WorkerRecords, DatabaseDeclarations) {
    // The type can be a bare name or an object with the name as its one member and null as the
    // value; anything but null there fails. Names are case-sensitive. In the array form the last
    // two places may be left out, so ["k","managed"] is enough, yet the failure for ["k"] counts
    // the full four.
    expect_all<ListDatabasesResponse>({
        {R"({"databases":[]})", "ok"},
        {R"({})", "missing field `databases`"},
        {R"({"databases":null})", "invalid type: null, expected a sequence"},
        {R"({"databases":[{"key":"k","type":"attached"}]})", "ok"},
        {R"({"databases":[{"key":"k","type":{"managed":null}}]})", "ok"},
        {R"({"databases":[{"key":"k","type":{"managed":true}}]})", "invalid type: boolean `true`, expected unit"},
        {R"({"databases":[{"key":"k","type":"Managed"}]})", "unknown variant `Managed`, expected `managed` or `attached`"},
        {R"({"databases":[{"key":"k","type":5}]})", "expected value"},
        {R"({"databases":[{"primaryKeyProperty":"id"}]})", "missing field `key`"},
        {R"({"databases":[["k","managed"]]})", "ok"},
        {R"({"databases":[["k"]]})", "invalid length 1, expected struct DatabaseDeclaration with 4 elements"},
    });
    expect_all<AttachDatabaseResponse>({
        {R"({"collectionId":"c"})", "ok"},
        {R"({})", "missing field `collectionId`"},
        {R"({"collectionId":null})", "invalid type: null, expected a string"},
    });
    // databaseKey is optional although it comes first. With only that member present, both others
    // are missing and collectionId is reported.
    expect_all<DetachDatabaseResponse>({
        {R"({"collectionId":"c","released":false})", "ok"},
        {R"({"collectionId":"c"})", "missing field `released`"},
        {R"({"databaseKey":"k"})", "missing field `collectionId`"},
        {R"({"collectionId":"c","released":"false"})", "invalid type: string \"false\", expected a boolean"},
        // The defaulted first field is filled in: the missing one is at position 1.
        {R"([])", "invalid length 1, expected struct DetachDatabaseResponse with 3 elements"},
    });
    // The object spelling must give the same enum value as the bare name "attached", and the two
    // members left out must read as absent.
    auto declaration = parse<ListDatabasesResponse>(R"({"databases":[{"key":"k","type":{"attached":null}}]})").databases.at(0);
    EXPECT_EQ(declaration.type, DatabaseDeclarationType::Attached);
    EXPECT_FALSE(declaration.primary_key_property);
    EXPECT_FALSE(declaration.collection_id);
    auto detached = parse<DetachDatabaseResponse>(R"({"collectionId":"c","released":false})");
    EXPECT_FALSE(detached.database_key);
    EXPECT_FALSE(detached.released);
}

TEST(WorkerRecords, WorkflowRuns) {
    // The status is deliberately not a real one: it is read as free text, so a state unknown to
    // this code does not fail the response. Attempt number 0 is in range too.
    const std::string run = R"({"runId":"r","latestAttemptRunId":"l","workflowKey":"k","status":"paused by moon","startedAt":"t","attemptNumber":0})";
    // In the array form attemptNumber is the tenth place and the last one required. Ten elements
    // pass, twelve fill the record, and nine are refused with the full count of twelve in the
    // message.
    expect_all<GetWorkflowRunResponse>({
        {"{\"run\":" + run + "}", "ok"},
        {"{\"run\":" + with(run, R"("status":"")") + "}", "duplicate field `status`"},
        {R"({"run":{"runId":"r","workflowKey":"k","status":"s","startedAt":"t","attemptNumber":0}})", "missing field `latestAttemptRunId`"},
        {R"({"run":["r",null,"l","k","s",null,null,"t",null,18446744073709551615]})", "ok"},
        {R"({"run":["r",null,"l","k","s",null,null,"t",null,1,{"name":"n"},"w"]})", "ok"},
        {R"({"run":["r",null,"l","k","s",null,null,"t",null]})", "invalid length 9, expected struct WorkflowRun with 12 elements"},
        {R"({"run":["r",null,"l","k","s",null,null,"t",null,-1]})", "invalid value: integer `-1`, expected u64"},
        {R"({"run":["r",null,"l","k","s",null,null,"t",null,1.5]})", "invalid type: floating point `1.5`, expected u64"},
    });
    // Returns the kept request as compact text, or the bare word none when nothing is held. The
    // two cannot be confused, because a JSON string "none" would come back with its quotes.
    auto input_of = [&](std::string_view value) {
        auto input = parse<GetWorkflowRunResponse>("{\"run\":" + with(run, "\"workflowInputRequest\":" + std::string(value)) + "}")
                         .run.workflow_input_request;
        return input ? *compact_value_text(input->root()) : "none";
    };
    // An explicit null and an absent member both end up as no request, while an empty object, as
    // checked below, is a request and is kept.
    EXPECT_EQ(input_of("null"), "none");
    EXPECT_FALSE(parse<GetWorkflowRunResponse>("{\"run\":" + run + "}").run.workflow_input_request);
    EXPECT_EQ(input_of("{}"), "{}");
    EXPECT_EQ(input_of("[1,\"x\"]"), "[1,\"x\"]");
    EXPECT_EQ(input_of("\"text\""), "\"text\"");

    // In the last case the outer array is the response and the inner one its empty list of runs.
    expect_all<ListWorkflowRunsResponse>({{R"({"runs":[]})", "ok"}, {R"({})", "missing field `runs`"}, {R"([[]])", "ok"}});
    // runId belongs to the response itself, so it is required even when there are no attempts. A
    // nested attempt in array form needs its five places.
    expect_all<ListWorkflowRunAttemptsResponse>({
        {R"({"runId":"r","attempts":[]})", "ok"},
        {R"({"attempts":[]})", "missing field `runId`"},
        {R"(["r",[]])", "ok"},
        {R"(["r",[["a",1,"s","t"]]])", "invalid length 4, expected struct WorkflowRunAttempt with 5 elements"},
    });
    // No conversion from number to boolean takes place. The array case has a valid run and fails
    // on its length alone, so the flag cannot be left out.
    expect_all<CancelWorkflowRunResponse>({
        {"{\"run\":" + run + ",\"alreadyFinished\":false}", "ok"},
        {"{\"run\":" + run + ",\"alreadyFinished\":1}", "invalid type: integer `1`, expected a boolean"},
        {"[" + run + "]", "invalid length 1, expected struct CancelWorkflowRunResponse with 2 elements"},
    });
    expect_all<GetWorkflowRunLogsResponse>({
        {R"({"runId":"r","attemptRunId":"a","attemptNumber":1,"logs":"","logObjectStatus":"streaming"})", "ok"},
        {R"(["r","a",1,""])", "invalid length 4, expected struct GetWorkflowRunLogsResponse with 5 elements"},
    });
}

TEST(WorkerRecords, SyncStatus) {
    // schedule is null here but present. That difference matters: the member is required, and null
    // is one of the values it may have.
    const std::string task = R"({"capabilityKey":"k","status":"healthy","executing":false,"checks":[],"disabled":false,"schedule":null,"stats":)" + kStats + "}";
    // Wraps the text of a single task into a whole response, so the cases below differ only in the
    // task.
    auto tasks = [](const std::string& t) { return "{\"syncTasks\":[" + t + "]}"; };
    // Times are floating point and take 5 as well as 5.25, and they may be null or absent. A
    // check's error may also be null or absent, but its description may not be absent. Unlike
    // status, which is free text, capabilityType is a closed set, so "webhook" fails. A null where
    // a record is expected names that record in the message.
    expect_all<GetSyncStatusResponse>({
        {R"({"syncTasks":[]})", "ok"},
        {R"({})", "missing field `syncTasks`"},
        {tasks(task), "ok"},
        {tasks(with(task, R"("capabilityType":{"ai_connector":null},"collectionId":"c","aiConnectorId":"a")")), "ok"},
        {tasks(with(task, R"("capabilityType":"webhook")")), "unknown variant `webhook`, expected `sync` or `ai_connector`"},
        {tasks(R"({"capabilityKey":"k","status":"s","executing":false,"checks":[],"disabled":false,"stats":)" + kStats + "}"),
         "missing field `schedule`"},
        {tasks(with(task, R"("lastHealthyAt":5,"erroringSince":5.25,"nextRunAt":null)")), "ok"},
        {tasks(with(task, R"("lastHealthyAt":"5")")), "invalid type: string \"5\", expected f64"},
        {tasks(with(task, R"("checks":[])")), "duplicate field `checks`"},
        {tasks(R"({"capabilityKey":"k","status":"s","executing":false,"checks":[{"slug":"execution","status":"ok","description":"d","error":null},)"
               R"({"slug":"x","status":"y","description":"z"}],"disabled":false,"schedule":{},"stats":)" + kStats + "}"),
         "ok"},
        {tasks(R"({"capabilityKey":"k","status":"s","executing":false,"checks":[{"slug":"x","status":"y"}],"disabled":false,"schedule":{},"stats":)" +
               kStats + "}"),
         "missing field `description`"},
        {tasks(R"({"CapabilityKey":"k","status":"s","executing":false,"checks":[],"disabled":false,"schedule":{},"stats":)" + kStats + "}"),
         "missing field `capabilityKey`"},
        {tasks(R"({"capabilityKey":"k","status":"s","executing":false,"checks":[],"disabled":false,"schedule":{},"stats":null})"),
         "invalid type: null, expected struct SyncTaskStats"},
    });
    // Counters are u64 and take the full range up to 18446744073709551615 but not 1.0, while
    // durations may mix integers and fractions. The short inputs lack most members and still
    // report the bad value, since it is met before the end of the object.
    expect_all<SyncTaskStats>({
        {with(kStats, R"("consecutiveFailureCount":0)"), "duplicate field `consecutiveFailureCount`"},
        {R"({"consecutiveFailureCount":18446744073709551615,"recentRunDurationsMs":[12,3.5],"totalUpsertsProcessed":0,"totalDeletesProcessed":0,)"
         R"("cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,"consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0})",
         "ok"},
        {R"({"consecutiveFailureCount":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"consecutiveFailureCount":1.0})", "invalid type: floating point `1.0`, expected u64"},
        {R"({"consecutiveFailureCount":0,"recentRunDurationsMs":null})", "invalid type: null, expected a sequence"},
        {R"({"consecutiveFailureCount":0,"recentRunDurationsMs":["1"]})", "invalid type: string \"1\", expected f64"},
    });
    auto status = parse<SyncTaskStatus>(
        R"({"capabilityKey":"k","status":"s","executing":true,"checks":[],"disabled":false,"schedule":{"type":"interval","intervalMs":60000,"b":1,"b":2,"a":[]},"stats":)" +
        kStats + "}");
    // A schedule is kept as free-form JSON. In its text form the keys are sorted and a repeated
    // key has its last value: b is given as 1 and then 2, and only 2 remains.
    EXPECT_EQ(*compact_value_text(status.schedule.root()), R"({"a":[],"b":2,"intervalMs":60000,"type":"interval"})");
    auto stats = parse<SyncTaskStats>(
        R"({"consecutiveFailureCount":0,"recentRunDurationsMs":[12,3.5],"totalUpsertsProcessed":0,"totalDeletesProcessed":0,)"
        R"("cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,"consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0})");
    EXPECT_EQ(stats.recent_run_durations_ms, (std::vector<double>{12.0, 3.5}));
}

TEST(WorkerRecords, SyncStateAndForcedRuns) {
    // Puts any JSON text in the place of the state, so the same task can be tried with null, a
    // list, a string or an object.
    auto state_task = [](std::string_view state) {
        return "{\"tasks\":[{\"key\":\"k\",\"state\":" + std::string(state) + ",\"initializedAt\":1700000000000,\"stats\":" + kStats + "}]}";
    };
    // The state may be any kind of value, null included, but the member has to be there.
    // initializedAt is floating point and required, so neither null nor the text "1" will do. The
    // last case drops only the final counter, which shows that a gap deep inside stats fails the
    // whole response.
    expect_all<SyncStateGetResponse>({
        {R"({"tasks":[]})", "ok"},
        {R"({})", "missing field `tasks`"},
        {R"({"tasks":null})", "invalid type: null, expected a sequence"},
        {R"({"tasks":{}})", "invalid type: map, expected a sequence"},
        {state_task("null"), "ok"},
        {state_task("[]"), "ok"},
        {state_task("\"cursor\""), "ok"},
        {"{\"tasks\":[{\"key\":\"k\",\"initializedAt\":1,\"stats\":" + kStats + "}]}", "missing field `state`"},
        {"{\"tasks\":[{\"key\":\"k\",\"state\":{},\"stats\":" + kStats + "}]}", "missing field `initializedAt`"},
        {"{\"tasks\":[{\"key\":\"k\",\"state\":{},\"initializedAt\":null,\"stats\":" + kStats + "}]}", "invalid type: null, expected f64"},
        {"{\"tasks\":[{\"key\":\"k\",\"state\":{},\"initializedAt\":\"1\",\"stats\":" + kStats + "}]}", "invalid type: string \"1\", expected f64"},
        {R"({"tasks":[{"key":"k","state":{},"initializedAt":1,"stats":{"consecutiveFailureCount":0,"recentRunDurationsMs":[],)"
         R"("totalUpsertsProcessed":0,"totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,"consecutiveEmptyResponseCount":0}}]})",
         "missing field `consecutiveHasMoreCount`"},
    });
    EXPECT_EQ(*compact_value_text(parse<SyncStateGetResponse>(state_task("{\"z\":1,\"a\":{}}")).tasks[0].state.root()), R"({"a":{},"z":1})");
    // A null state is held as a null value, so a caller has to test the value itself and cannot
    // expect an empty optional.
    EXPECT_TRUE(is_null(parse<SyncStateGetResponse>(state_task("null")).tasks[0].state.root()));

    // Only true and false count as booleans; null, 1 and "true" are refused and not converted. A
    // false success is still a successful read.
    expect_all<SyncStateResetResponse>({
        {R"({"success":false})", "ok"},
        {R"({"success":null})", "invalid type: null, expected a boolean"},
        {R"({"success":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"success":"true"})", "invalid type: string \"true\", expected a boolean"},
    });
    // The length failure counts a single element, so runId in the first case is accepted as an
    // extra member and is not a field of the record.
    expect_all<SyncForceRunResponse>({
        {R"({"success":true,"runId":"r"})", "ok"},
        {R"([true])", "ok"},
        {R"([])", "invalid length 0, expected struct SyncForceRunResponse with 1 element"},
    });
    EXPECT_FALSE(parse<SyncStateResetResponse>(R"({"success":false})").success);
}

TEST(WorkerRecords, Capabilities) {
    // The tag is free text, so an unknown kind of capability is still read. A state given as [] is
    // the array form with its members left out, not an error. In workflowData, disabled may be
    // absent from the object but comes first in the array form. Hence ["n","d",[]] fails: "n"
    // lands in the place of the boolean.
    expect_all<Capability>({
        {R"({"_tag":"custom_thing","key":"k"})", "ok"},
        {R"({"key":"k"})", "missing field `_tag`"},
        {R"({})", "missing field `_tag`"},
        {R"({"_tag":"sync"})", "missing field `key`"},
        {R"({"_tag":"webhook","key":"k","webhookUrls":null})", "invalid type: null, expected a sequence"},
        {R"({"_tag":"webhook","key":"k","state":[]})", "ok"},
        {R"({"_tag":"webhook","key":"k","state":{"uniqueWebhookIds":null,"definitionId":null}})", "ok"},
        {R"(["sync"])", "invalid length 1, expected struct Capability with 6 elements"},
        {R"({"_tag":"workflow","key":"k","workflowData":{"name":"n","description":"d"}})", "missing field `triggerTypes`"},
        {R"({"_tag":"workflow","key":"k","workflowData":{"disabled":null,"name":"n","description":"d","triggerTypes":[]}})",
         "invalid type: null, expected a boolean"},
        {R"({"_tag":"workflow","key":"k","workflowData":[true,"n","d",[]]})", "ok"},
        {R"({"_tag":"workflow","key":"k","workflowData":["n","d",[]]})", "invalid type: string \"n\", expected a boolean"},
    });
    // The same device as for workflow input above: text of the kept value, or none when the
    // optional is empty.
    auto config_of = [](std::string_view value) {
        auto config = parse<Capability>("{\"_tag\":\"custom_block\",\"key\":\"k\",\"config\":" + std::string(value) + "}").config;
        return config ? *compact_value_text(config->root()) : "none";
    };
    // Only null counts as no configuration. The values false, 0 and {} are real settings and must
    // survive, so presence may not be decided by whether the value looks empty.
    EXPECT_EQ(config_of("null"), "none");
    EXPECT_EQ(config_of("false"), "false");
    EXPECT_EQ(config_of("0"), "0");
    EXPECT_EQ(config_of("{}"), "{}");
    // Two elements are the shortest valid array form. The places left out give no state and an
    // empty list of webhook URLs.
    auto bare = parse<Capability>(R"(["sync","k"])");
    EXPECT_FALSE(bare.state);
    EXPECT_TRUE(bare.webhook_urls.empty());
    // An empty object is a state that is present with nothing set, which is different from having
    // no state.
    auto empty_state = parse<Capability>(R"({"_tag":"webhook","key":"k","state":{}})").state;
    ASSERT_TRUE(empty_state);
    EXPECT_FALSE(empty_state->unique_webhook_ids);
    auto no_ids = parse<CapabilityState>(R"({"uniqueWebhookIds":[]})");
    ASSERT_TRUE(no_ids.unique_webhook_ids);  // an empty list stays distinct from none
    // An absent disabled reads as false, so a workflow counts as enabled unless the input says
    // otherwise.
    EXPECT_FALSE(parse<Capability>(R"({"_tag":"workflow","key":"k","workflowData":{"name":"n","description":"d","triggerTypes":[]}})")
                     .workflow_data->disabled);

    // The object form may leave disabled out, but the array form may not: two elements fail and
    // the third has to be given.
    expect_all<CapabilityWithDisabled>({
        {R"({"_tag":"sync","key":"k"})", "ok"},
        {R"(["sync","k"])", "invalid length 2, expected struct CapabilityWithDisabled with 3 elements"},
        {R"(["sync","k",true])", "ok"},
    });
    // The first capability is valid and the second lacks its key, which is enough to refuse the
    // list.
    expect_all<ListCapabilitiesResponse>({
        {R"({"capabilities":[]})", "ok"},
        {R"({})", "missing field `capabilities`"},
        {R"({"capabilities":[{"_tag":"sync","key":"a"},{"_tag":"sync"}]})", "missing field `key`"},
    });
    expect_all<FetchAndSaveCapabilitiesResponse>({{R"([])", "invalid length 0, expected struct FetchAndSaveCapabilitiesResponse with 2 elements"}});
    // result is required but may be null, so a call that returned nothing can be told from a
    // malformed answer.
    expect_all<RunCapabilityResponse>({{R"({"result":null})", "ok"}, {R"({"result":{"a":1},"logs":[]})", "ok"}, {R"({})", "missing field `result`"}});
    // One text serves two response types, which share this shape. It leaves disabled out, and the
    // second check expects that to read as false.
    const std::string update = R"({"capability":{"_tag":"webhook","key":"k"}})";
    EXPECT_EQ(message<UpdateWebhookSyncVerificationEnabledResponse>(update), "ok");
    EXPECT_FALSE(parse<UpdateCapabilityDisabledResponse>(update).capability.disabled);
}

TEST(WorkerRecords, SyncDryRun) {
    // nextContext and an object's properties follow the same rule as a sync state: the key is
    // required and null is allowed. collectionId may be null or absent, and as the last place it
    // may be left out of the array form, so three elements pass and two do not.
    expect_all<SyncDryRunResponseWrapper>({
        {R"({"result":{"done":true,"nextContext":null,"objects":[]}})", "ok"},
        {R"({"result":{"done":false,"nextContext":{"cursor":"c"},"objects":[{"key":"o","properties":null}],"collectionId":null}})", "ok"},
        {R"({"result":null})", "invalid type: null, expected struct SyncDryRunResponse"},
        {R"({"result":{"done":true,"nextContext":null}})", "missing field `objects`"},
        {R"({"result":{}})", "missing field `done`"},
        {R"({"result":{"done":true,"objects":[]}})", "missing field `nextContext`"},
        {R"({"result":{"done":null,"nextContext":1,"objects":[]}})", "invalid type: null, expected a boolean"},
        {R"({"result":{"done":true,"nextContext":1,"objects":[{"key":"o"}]}})", "missing field `properties`"},
        {R"({"result":[true,"c",[]]})", "ok"},
        {R"({"result":[true,"c"]})", "invalid length 2, expected struct SyncDryRunResponse with 4 elements"},
    });
    // Runs each kind of context through the reader and compares it with what nlohmann::json makes
    // of the same text. The comparison is by value, so the order of the keys does not matter. The
    // context is printed because the loop shares one line number.
    for (std::string_view context : {R"({"b":[1,2],"a":"x"})", "[1]", "\"t\"", "true", "null"}) {
        auto read = parse<SyncDryRunResponseWrapper>(R"({"result":{"done":false,"nextContext":)" + std::string(context) + R"(,"objects":[]}})");
        EXPECT_EQ(to_json(read.result.next_context.root()), nlohmann::json::parse(context)) << context;
    }
}

TEST(WorkerRecords, FunctionsSecretsAndOauth) {
    // mutating must be a real boolean; null is not taken as false, so a function cannot pass for
    // read-only by accident. The array form has the order name, description, mutating.
    expect_all<ListFunctionsResponse>({
        {R"({"functions":[],"hint":{"x":[]}})", "ok"},
        {R"({})", "missing field `functions`"},
        {R"({"functions":[{"functionName":"f","description":"d","mutating":null}]})", "invalid type: null, expected a boolean"},
        {R"({"functions":[{"functionName":"f","description":"d","mutating":"true"}]})", "invalid type: string \"true\", expected a boolean"},
        {R"({"functions":[["f","d",false]]})", "ok"},
    });
    // Lacks its closing brace, so that the cases can add signatureDocumentation before closing
    // both objects.
    const std::string described = R"({"description":"d","documentation":"","functionName":"f","mutating":true,"signature":"s")";
    // A repeat is detected by the name having been seen, not by a value being held: the first
    // signatureDocumentation is null and the second still fails. The member may be absent from the
    // object, but the array form needs its place, so five elements are refused.
    expect_all<DescribeFunctionResponse>({
        {"{\"function\":" + described + "}}", "ok"},
        {"{\"function\":" + described + ",\"signatureDocumentation\":null}}", "ok"},
        {"{\"function\":" + described + ",\"signatureDocumentation\":null,\"signatureDocumentation\":\"x\"}}",
         "duplicate field `signatureDocumentation`"},
        {R"({"function":{"description":"d","functionName":"f","mutating":true}})", "missing field `documentation`"},
        {R"({"function":["d","","f",true,"s"]})", "invalid length 5, expected struct DescribedFunction with 6 elements"},
    });
    expect_all<CallFunctionResponse>({{R"({"result":null})", "ok"}, {R"({})", "missing field `result`"}});
    // Results follow the same rules as other free-form values: keys sorted, and the last of the
    // repeated b values kept.
    EXPECT_EQ(*compact_value_text(parse<CallFunctionResponse>(R"({"result":{"b":1,"a":2,"b":3}})").result.root()), R"({"a":2,"b":3})");

    expect_all<ListSecretsResponse>({
        {R"({"secrets":[]})", "ok"},
        {R"({})", "missing field `secrets`"},
        {R"({"secrets":[{"key":"K"}]})", "missing field `createdAt`"},
        {R"({"secrets":[{"key":"K","createdAt":null}]})", "invalid type: null, expected a string"},
    });
    // Values are text only, so the number 5 is refused and not converted. An empty value is
    // allowed.
    expect_all<PullEnvResponse>({
        {R"({"env":[{"key":"K","value":5}]})", "invalid type: integer `5`, expected a string"},
        {R"({"env":[["K",""]]})", "ok"},
    });
    // The environment is a list and not a map. Both entries for K are kept in input order, and it
    // is up to the caller to decide which one counts.
    auto pulled = parse<PullEnvResponse>(R"({"env":[{"key":"K","value":"1"},{"key":"K","value":""}]})");
    // An ASSERT, because the next line indexes the second entry.
    ASSERT_EQ(pulled.env.size(), 2u);
    EXPECT_EQ(pulled.env[1].value, "");

    // redirectUri is optional but sits in the middle. In ["a","s"] the second element therefore
    // fills its place, and state is the one missing.
    expect_all<StartOauthResponse>({
        {R"({"authorizationUrl":"a","state":"s"})", "ok"},
        {R"({"authorizationUrl":"a","redirectUri":null,"state":"s"})", "ok"},
        {R"({"authorizationUrl":"a"})", "missing field `state`"},
        {R"(["a","s"])", "invalid length 2, expected struct StartOauthResponse with 3 elements"},
    });
    // The expiry is plain text that is not parsed here, so "soon" passes while a numeric timestamp
    // fails. Null is accepted as no expiry.
    expect_all<GetOauthTokenResponse>({
        {R"({"accessToken":"t","expiresAt":null})", "ok"},
        {R"({"accessToken":"t","expiresAt":"soon"})", "ok"},
        {R"({"accessToken":"t","expiresAt":1700000000})", "invalid type: integer `1700000000`, expected a string"},
    });
    // Here redirectUri is the whole answer and so is required, unlike the optional member of the
    // same name in StartOauthResponse.
    expect_all<GetOauthRedirectUriResponse>({
        {R"({"redirectUri":null})", "invalid type: null, expected a string"},
        {R"({})", "missing field `redirectUri`"},
    });
}

}  // namespace
}  // namespace lmr::records

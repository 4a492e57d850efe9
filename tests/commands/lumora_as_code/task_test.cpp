/*
 * Covers an apply task from submission to result, in two layers. The first feeds reply texts to
 * the status parser and checks the pause, the result or the exact error each one gives. The second
 * runs submit_and_wait against a scripted HTTP service: one POST creates the task, then GETs
 * follow its status until a final reply, a failure or the poll limit. Pauses go to a callback that
 * records them, so no test waits and the requested pace can be compared exactly.
 */
#include "commands/lumora_as_code/task.hpp"

#include <gtest/gtest.h>

#include "api/http.hpp"
#include "support/compact_values.hpp"
#include "support/public_api_fixture.hpp"

namespace lmr::commands::lumora_as_code {
namespace {

using nlohmann::json;
using std::chrono::nanoseconds;

// The fixed "t1" shows up in the error messages, and "ws" is the workspace that legacy property
// mappings get bound to. The parsed text is a temporary that lives until the call has returned.
Result<AsCodeTaskStatus> parse(std::string_view reply) {
    return parse_task_status("t1", "ws", records::value_from_text(reply).root());
}

TEST(AsCodeTask, PendingAndItsPause) {
    struct Case {
        std::string reply;
        nanoseconds pause;
    };
    // Without a numeric poll_after_seconds the pause is one second, and the text "2" does not
    // count as a number. Negative values become zero and large ones stop at 3600 seconds, which
    // also keeps 1e300 from overflowing the nanosecond count. Fractions survive: 2.5 gives 2500 ms
    // and 0.000000001 gives a single nanosecond.
    const Case cases[] = {
        {R"({"status":"queued"})", std::chrono::seconds(1)},
        {R"({"status":"running","poll_after_seconds":2.5})", std::chrono::milliseconds(2500)},
        {R"({"status":"retrying","poll_after_seconds":0})", nanoseconds(0)},
        {R"({"status":"running","poll_after_seconds":-3})", nanoseconds(0)},
        {R"({"status":"running","poll_after_seconds":"2"})", std::chrono::seconds(1)},
        {R"({"status":"running","poll_after_seconds":0.000000001})", nanoseconds(1)},
        {R"({"status":"running","poll_after_seconds":1e300})", std::chrono::seconds(3600)},
        {R"({"status":"running","poll_after_seconds":18446744073709551615})", std::chrono::seconds(3600)},
    };
    for (const auto& c : cases) {
        auto status = parse(c.reply);
        ASSERT_TRUE(status) << c.reply;
        // Checked before std::get, which throws when the variant holds the other type.
        ASSERT_TRUE(std::holds_alternative<TaskPending>(*status)) << c.reply;
        EXPECT_EQ(poll_pause(std::get<TaskPending>(*status)), c.pause) << c.reply;
    }
}

TEST(AsCodeTask, FinalStatuses) {
    struct Case {
        std::string reply;
        std::string error;  // empty: succeeded
        std::string pointers = {};
        std::string counts = {};
    };
    // The marker a result must carry. It is spliced into the rows below, and the row that leaves
    // it out is malformed although its two maps are fine.
    const std::string ok = R"("object":"infra_as_code_result")";
    // Status words match by exact case, so "Succeeded" is unknown. A failure shows "code:
    // message", or the message alone; with neither usable, as with an empty code, the raw error
    // JSON is printed, and null when there is none. A result needs whole, non-negative counts and
    // a pointer map. The legacy maps serve only when the current map is absent, which is why the
    // value 5 beside a current map is ignored, while "r" in both legacy maps is malformed.
    const Case cases[] = {
        {R"({})", "Lumora-as-Code task t1 returned a response without a status"},
        {R"({"status":1})", "Lumora-as-Code task t1 returned a response without a status"},
        {R"({"status":"Succeeded"})", "Lumora-as-Code task t1 returned unknown status: Succeeded"},
        {R"({"status":"failed","error":{"code":"x","message":"y"}})", "Lumora-as-Code task t1 failed: x: y"},
        {R"({"status":"failed","error":{"message":"only"}})", "Lumora-as-Code task t1 failed: only"},
        {R"({"status":"failed","error":{"code":""}})", R"(Lumora-as-Code task t1 failed: {"code":""})"},
        {R"({"status":"failed"})", "Lumora-as-Code task t1 failed: null"},
        {R"({"status":"failed","error":"boom"})", R"(Lumora-as-Code task t1 failed: "boom")"},
        {R"({"status":"succeeded","result":{"resourceIdToResourcePointers":{},"createdRecordCounts":{}}})",
         "Lumora-as-Code task t1 succeeded with a malformed result"},
        {R"({"status":"succeeded","result":{)" + ok + R"(,"resourceIdToResourcePointers":{}}})",
         "Lumora-as-Code task t1 succeeded with a malformed result"},
        {R"({"status":"succeeded","result":{)" + ok + R"(,"resourceIdToResourcePointers":{},"createdRecordCounts":{"a":1.5}}})",
         "Lumora-as-Code task t1 succeeded with a malformed result"},
        {R"({"status":"succeeded","result":{)" + ok + R"(,"resourceIdToResourcePointers":{},"createdRecordCounts":{"a":-1}}})",
         "Lumora-as-Code task t1 succeeded with a malformed result"},
        {R"({"status":"succeeded","result":{)" + ok + R"(,"createdRecordCounts":{}}})",
         "Lumora-as-Code task t1 succeeded with a malformed result"},
        {R"({"status":"succeeded","result":{)" + ok +
             R"(,"resourceIdToPointerMappings":{"r":{"table":"T","id":"1","spaceId":"s"}},"resourceIdToPropertyIdMappings":{"r":"p"},"createdRecordCounts":{}}})",
         "Lumora-as-Code task t1 succeeded with a malformed result"},
        {R"({"status":"succeeded","result":{)" + ok +
             R"(,"resourceIdToResourcePointers":{"b":{"type":"block"}},"resourceIdToPointerMappings":5,"createdRecordCounts":{"page":1,"block":3}}})",
         "", R"({"b":{"type":"block"}})", R"({"block":3,"page":1})"},
        {R"({"status":"succeeded","result":{)" + ok +
             R"(,"resourceIdToPointerMappings":{"b":{"table":"block","id":"b","spaceId":"s"}},"resourceIdToPropertyIdMappings":{"p":"p1"},"createdRecordCounts":{}}})",
         "", R"({"b":{"id":"b","spaceId":"s","type":"block"},"p":{"id":"p1","spaceId":"ws","type":"collection_property"}})", "{}"},
    };
    for (const auto& c : cases) {
        auto status = parse(c.reply);
        if (!c.error.empty()) {
            ASSERT_FALSE(status) << c.reply;
            EXPECT_EQ(status.error().kind(), CliError::Kind::Api) << c.reply;
            EXPECT_EQ(status.error().message(), c.error) << c.reply;
            // These failures are read from the body of a reply, so the error carries no HTTP
            // status.
            EXPECT_EQ(status.error().status(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(status) << c.reply << ": " << status.error().message();
        // A pending status would make std::get throw, so this line also asserts that the reply was
        // final.
        const auto& result = std::get<AsCodeApplyResult>(*status);
        // Going through json sorts the keys, so the expected texts list "block" before "page"
        // whatever the reply's order.
        EXPECT_EQ(json(result.resource_pointers).dump(), c.pointers) << c.reply;
        EXPECT_EQ(json(result.created_record_counts).dump(), c.counts) << c.reply;
    }
}

TEST(AsCodeTask, StatusPaths) {
    EXPECT_EQ(task_status_path("task_01-x.y~z").value(), "/v1/async_tasks/task_01-x.y~z");
    // Slashes and the question mark are escaped, so the id remains one segment and cannot reach
    // another path or start a query. The dots may stay because they are no longer a segment of
    // their own.
    EXPECT_EQ(task_status_path("a/../b?c").value(), "/v1/async_tasks/a%2F..%2Fb%3Fc");
    // An empty id is allowed and leaves just the collection path, which a later test polls.
    EXPECT_EQ(task_status_path("").value(), "/v1/async_tasks/");
    // Escaping does not help here: dots are legal in a URL, and a segment that is exactly ".."
    // means the parent path. It is refused instead.
    auto dots = task_status_path("..");
    ASSERT_FALSE(dots);
    EXPECT_EQ(dots.error().kind(), CliError::Kind::Api);
}

class AsCodeSubmit : public ::testing::Test {
protected:
    // Submits one intent for the space "s" in workspace "ws". By default "s" is also passed as an
    // existing resource.
    Result<AsCodeApplyResult> run(const PointerMap& existing = {{"s", json{{"id", "ws"}, {"spaceId", "ws"}, {"type", "space"}}}}) {
        public_api::PublicApiContext context{f.svc.base_url(), "tok", "2026-01-01", client, f.console};
        // The callback only records the pause, so even the 600-poll test finishes without
        // sleeping.
        return submit_and_wait(context, {json{{"type", "space"}, {"resourceId", "s"}}}, existing, "ws",
                               [this](nanoseconds pause) { pauses.push_back(pause); });
    }
    static std::string done() {
        return R"({"status":"succeeded","result":{"object":"infra_as_code_result","resourceIdToResourcePointers":{"x":{"id":"1"}},"createdRecordCounts":{"page":2}}})";
    }

    testing::PublicApiFixture f;
    // Built from f.env, so it must stay declared after f: members are initialised in declaration
    // order.
    api::HttpClient client = api::HttpClient::build(f.env);
    std::vector<nanoseconds> pauses;
};

TEST_F(AsCodeSubmit, SubmitsThenPollsAtTheServicesPace) {
    // The id holds a space, which a request line cannot carry as it is, so the poll path has to be
    // escaped on the way. The route and the printed message use the plain form.
    f.svc.on("POST", "/v1/infra_as_code", e2e::Reply::json(R"({"id":"t 1","status":"queued"})"));
    f.svc.on_sequence("GET", "/v1/async_tasks/t 1",
                      {e2e::Reply::json(R"({"status":"queued"})"), e2e::Reply::json(R"({"status":"running","poll_after_seconds":0.25})"),
                       e2e::Reply::json(R"({"status":"running","poll_after_seconds":0})"),
                       e2e::Reply::json(R"({"status":"retrying","poll_after_seconds":-1})"), e2e::Reply::json(done())});
    auto result = run();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(json(result->resource_pointers).dump(), R"({"x":{"id":"1"}})");
    // Five status replies give two pauses: one second by default for "queued", then 250 ms. The
    // values 0 and -1 both mean no pause, and then the callback is not called at all; the final
    // reply needs none.
    EXPECT_EQ(pauses, (std::vector<nanoseconds>{std::chrono::seconds(1), std::chrono::milliseconds(250)}));
    EXPECT_EQ(f.err.text(), "Submitted task t 1. Waiting for completion...\n");

    auto requests = f.svc.requests();
    // One submission and five polls.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body,
              R"({"existingResources":{"s":{"id":"ws","spaceId":"ws","type":"space"}},"intents":[{"resourceId":"s","type":"space"}]})");
    // The polls must carry the beta header, the token and the version just as the submission does.
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("lumora-beta"), "lumora-as-code-2026-07-31");
        EXPECT_EQ(request.header("authorization"), "Bearer tok");
        EXPECT_EQ(request.header("lumora-version"), "2026-01-01");
    }
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
}

TEST_F(AsCodeSubmit, AnEmptyTaskIdPollsTheCollectionPath) {
    f.svc.on("POST", "/v1/infra_as_code", e2e::Reply::json(R"({"id":""})"));
    f.svc.on("GET", "/v1/async_tasks/", e2e::Reply::json(done()));
    // With no existing resources the body still holds an empty object under existingResources,
    // neither null nor a missing key.
    auto result = run({});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(f.svc.requests().at(1).path, "/v1/async_tasks/");
    EXPECT_EQ(f.svc.requests().at(0).body, R"({"existingResources":{},"intents":[{"resourceId":"s","type":"space"}]})");
}

TEST_F(AsCodeSubmit, GivesUpAfterSixHundredPolls) {
    f.svc.on("POST", "/v1/infra_as_code", e2e::Reply::json(R"({"id":"t1"})"));
    // A single registered reply answers every poll, so the task never finishes and only the limit
    // can end the loop.
    f.svc.on("GET", "/v1/async_tasks/t1", e2e::Reply::json(R"({"status":"running"})"));
    auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Lumora-as-Code task t1 did not finish after 600 polls");
    EXPECT_EQ(result.error().hint(), "Re-run the command later, or check the task with `lmr api v1/async_tasks/t1`.");
    EXPECT_EQ(f.svc.requests_to("/v1/async_tasks/t1").size(), 600u);
    // With no pace in the reply each pause is the default second, so a real run would wait about
    // ten minutes before giving up.
    EXPECT_EQ(pauses.size(), 600u) << "the last pending reply gets its pause before the limit";
}

TEST_F(AsCodeSubmit, ReplyFailures) {
    struct Case {
        std::string name;
        e2e::Reply submit;
        e2e::Reply status;
        CliError::Kind kind;
        std::string message;
    };
    // The kind tells where a reply broke: Json when the body is not JSON at all, Api when it is
    // JSON without a text id or an HTTP error. In the first two rows the status reply is filler,
    // since the run ends at the submission; polling "{}" would give a different message.
    const Case cases[] = {
        {"NoId", e2e::Reply::json(R"({"id":5})"), e2e::Reply::json("{}"), CliError::Kind::Api,
         "Malformed response from the Lumora-as-Code submit: missing task id"},
        {"SubmitNotJson", e2e::Reply::json("nope"), e2e::Reply::json("{}"), CliError::Kind::Json,
         "Failed to parse the Lumora-as-Code submit response"},
        {"StatusNotJson", e2e::Reply::json(R"({"id":"t1"})"), e2e::Reply::json("<html>"), CliError::Kind::Json,
         "Failed to parse the Lumora-as-Code task status response"},
        {"StatusError", e2e::Reply::json(R"({"id":"t1"})"), e2e::Reply::json(R"({"code":"gone","message":"no"})", 404),
         CliError::Kind::Api, "Public API request failed (404 Not Found gone): no"},
    };
    for (const auto& c : cases) {
        // All cases share one service, so the loop relies on a newly registered reply taking the
        // place of the previous one.
        f.svc.on("POST", "/v1/infra_as_code", c.submit);
        f.svc.on("GET", "/v1/async_tasks/t1", c.status);
        auto result = run();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind(), c.kind) << c.name;
        EXPECT_EQ(result.error().message(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace lmr::commands::lumora_as_code

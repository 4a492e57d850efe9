/*
 * Runs the worker API calls against a test service with canned replies and checks both directions:
 * the JSON each call sends, and the value or error it makes of the reply. A test registers a reply
 * for an operation, makes the call through a plain or a verbose client, then looks at the result,
 * the recorded requests or the captured error text. The reply has to be registered before the call
 * that uses it. The webhook test at the end needs no service and works on capability records in
 * memory.
 */
#include "api/worker_calls.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "api/workflow_calls.hpp"
#include "records/value_access.hpp"
#include "support/compact_values.hpp"
#include "service_fixture.hpp"

namespace lmr::api {
namespace {

using e2e::Reply;

// A reply body that the record's reader takes: the record's own default,
// written by its writer.
template <class R>
std::string sample() {
    return records::write_compact(R{}).value();
}

// Both clients talk to the fixture's one service and log to its one error sink, so tests that
// switch between them see requests and log text from both.
class WorkerCalls : public ServiceTest {
protected:
    ApiClient api = client();
    ApiClient verbose_api = client(true);

    // Takes the latest request, because several cases in a table call the same operation. The
    // placeholder makes a call that sent nothing fail as a readable mismatch, where back() on an
    // empty list would be undefined behaviour.
    std::string sent_body(const std::string& operation) {
        auto sent = svc.requests_to("/api/v3/" + operation);
        return sent.empty() ? "<not sent>" : sent.back().body;
    }
};

TEST_F(WorkerCalls, EachCallSendsItsBodyToItsOperation) {
    struct Case {
        const char* operation;
        std::string reply;
        // The calls return results of different types, so each lambda reduces its own to a bool
        // and one table can hold them.
        std::function<bool(const ApiClient&)> call;
        std::string body;
    };
    using nlohmann::json;
    // Bodies are compared as text, so key order and left-out fields matter. A description is
    // trimmed, " \t my worker\n" being sent as "my worker", and a blank one is left out just like
    // a missing one; createApp appears when true and is left out when false. The secrets call
    // succeeds on "not JSON at all" and on an empty reply, so its reply body is not decoded, and a
    // secret with an empty value is still sent.
    const Case cases[] = {
        {"workersGetWorker", sample<records::GetWorkerResponse>(), [](auto& c) { return get_worker(c, "w1").has_value(); },
         R"({"workerId":"w1"})"},
        {"workersListWorkers", sample<records::ListWorkersResponse>(), [](auto& c) { return list_workers(c).has_value(); }, "{}"},
        {"workersCreateWorker", sample<records::CreateWorkerResponse>(),
         [](auto& c) { return create_worker(c, "n", "source", " \t my worker\n", false).has_value(); },
         R"({"name":"n","uploadType":"source","description":"my worker"})"},
        {"workersCreateWorker", sample<records::CreateWorkerResponse>(),
         [](auto& c) { return create_worker(c, "n", "bundle", "   ", true).has_value(); }, R"({"name":"n","uploadType":"bundle","createApp":true})"},
        {"workersCreateWorker", sample<records::CreateWorkerResponse>(),
         [](auto& c) { return create_worker(c, "n", "source", std::nullopt, false).has_value(); }, R"({"name":"n","uploadType":"source"})"},
        {"workersRunCapability", R"({"result":{"ok":1}})",
         [](auto& c) { 
             // A null argument is sent as "args":null rather than left out. The result is
             // unwrapped: the reply {"result":{"ok":1}} has to give {"ok":1}.
             auto result = run_capability(c, "w", "k", json());
             return result && records::to_json(result->root()) == json{{"ok", 1}};
         },
         R"({"workerId":"w","capabilityKey":"k","args":null,"stream":false})"},
        {"workersUpsertSecrets", "not JSON at all", [](auto& c) { return upsert_secrets(c, "w", {}).has_value(); },
         R"({"workerId":"w","secrets":[]})"},
        {"workersUpsertSecrets", "", [](auto& c) { return upsert_secrets(c, "w", {{"A", "1"}, {"B", ""}}).has_value(); },
         R"({"workerId":"w","secrets":[{"key":"A","value":"1"},{"key":"B","value":""}]})"},
        {"workersGetSyncStatus", sample<records::GetSyncStatusResponse>(), [](auto& c) { return get_sync_status(c, "w").has_value(); },
         R"({"workerId":"w"})"},
        {"workersGetUsage", sample<records::GetWorkerUsageResponse>(), [](auto& c) { return get_worker_usage(c, "w").has_value(); },
         R"({"workerId":"w"})"},
        {"workersListCapabilities", sample<records::ListCapabilitiesResponse>(),
         [](auto& c) { return list_capabilities(c, "w").has_value(); }, R"({"workerId":"w"})"},
        {"workersUpdateCapabilityDisabled", sample<records::UpdateCapabilityDisabledResponse>(),
         [](auto& c) { return update_capability_disabled(c, "w", "k", "sync", true).has_value(); },
         R"({"workerId":"w","capabilityKey":"k","capabilityType":"sync","disabled":true})"},
        {"workersPullEnv", sample<records::PullEnvResponse>(), [](auto& c) { return pull_env(c, "w").has_value(); }, R"({"workerId":"w"})"},
        {"workersGetWorkflowRun", sample<records::GetWorkflowRunResponse>(),
         [](auto& c) { return get_workflow_run(c, "w", "r").has_value(); }, R"({"workerId":"w","runId":"r"})"},
        {"workersGetWorkflowRunLogs", sample<records::GetWorkflowRunLogsResponse>(),
         [](auto& c) { return get_workflow_run_logs(c, "w", "r", "a").has_value(); }, R"({"workerId":"w","runId":"r","attemptRunId":"a"})"},
    };
    for (const auto& c : cases) {
        // Registered anew for each case, since the same operation can come with a different reply:
        // the two secrets cases differ in theirs.
        svc.on_operation(c.operation, Reply::json(c.reply));
        EXPECT_TRUE(c.call(api)) << c.operation << " " << c.body;
        EXPECT_EQ(sent_body(c.operation), c.body) << c.operation;
    }
    // The plain client must log nothing, whatever the replies were.
    EXPECT_EQ(err.text(), "");
}

TEST_F(WorkerCalls, ASuccessReplyThatDoesNotDecodeNamesTheCall) {
    struct Case {
        const char* operation;
        std::string reply;
        std::function<Result<void>(const ApiClient&)> call;
        std::string message;
    };
    // Discards the decoded value but keeps the error, so calls with different result types fit the
    // one function type in the table.
    auto drop = [](auto r) -> Result<void> {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    // Covers several ways to fail: text that is not JSON, an empty body, a complete JSON value
    // followed by more text, and well-formed JSON without the expected field, such as {} for a
    // capability run.
    const Case cases[] = {
        {"workersGetWorker", "<html>", [&](auto& c) { return drop(get_worker(c, "w")); }, "Failed to parse get worker response"},
        {"workersListWorkers", R"({"workers":[]} trailing)", [&](auto& c) { return drop(list_workers(c)); },
         "Failed to parse list workers response"},
        {"workersGetWorkflowRun", "", [&](auto& c) { return drop(get_workflow_run(c, "w", "r")); }, "Failed to parse workflow run response"},
        {"workersGetWorkflowRun", R"({"notRun":{}})", [&](auto& c) { return drop(get_workflow_run(c, "w", "r")); },
         "Failed to parse workflow run response"},
        {"workersGetWorkflowRunLogs", "", [&](auto& c) { return drop(get_workflow_run_logs(c, "w", "r")); },
         "Failed to parse workflow run logs response"},
        {"workersRunCapability", "{}", [&](auto& c) { return drop(run_capability(c, "w", "k", {})); },
         "Failed to parse execute capability response"},
    };
    for (const auto& c : cases) {
        svc.on_operation(c.operation, Reply::json(c.reply));
        auto r = c.call(api);
        // Stops the test here if the call succeeded, because reading error() from a result that
        // holds a value is undefined behaviour.
        ASSERT_FALSE(r) << c.operation;
        // A reply that arrives with a success status but cannot be decoded still counts as an HTTP
        // error, with exit code 5. The message names the call, while the cause is the same general
        // text for all cases.
        EXPECT_EQ(r.error().kind(), CliError::Kind::Http) << c.operation;
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_EQ(r.error().exit_code(), 5);
        EXPECT_EQ(r.error().cause().text(), "error decoding response body") << c.operation;
    }
}

TEST_F(WorkerCalls, CapabilitiesAreShownWithVerboseBeforeTheyAreDecoded) {
    svc.on_operation("workersListCapabilities", Reply::json("not json"));
    auto plain = list_capabilities(api, "w");
    ASSERT_FALSE(plain);
    // Unlike the calls in the previous test, this one reports a bad body as ResponseParse, so
    // callers can tell the two kinds apart.
    EXPECT_EQ(plain.error().kind(), CliError::Kind::ResponseParse);
    EXPECT_EQ(plain.error().message(), "Failed to parse list capabilities response");
    EXPECT_EQ(err.text(), "");

    auto logged = list_capabilities(verbose_api, "w");
    ASSERT_FALSE(logged);
    EXPECT_EQ(logged.error().kind(), CliError::Kind::ResponseParse);
    // The body is in the log although decoding failed, which holds only if it is logged first. The
    // check looks at the end of the text because the request and reply heads come before it.
    EXPECT_TRUE(err.text().ends_with("< not json\n")) << err.text();

    // A content type that is not visible ASCII counts as none.
    err.clear();
    // The body is valid and still decodes, so the odd content type affects just the logging.
    // {"capabilities":[]} is 19 characters long, which is the count in the expected line.
    Reply odd = Reply::json(R"({"capabilities":[]})");
    odd.content_type = "application/json\x01";
    svc.on_operation("workersListCapabilities", odd);
    ASSERT_TRUE(list_capabilities(verbose_api, "w"));
    EXPECT_TRUE(err.text().ends_with("< <binary body, 19 bytes>\n")) << err.text();

    // Only this call logs its reply body.
    err.clear();
    svc.on_operation("workersGetWorker", Reply::json(sample<records::GetWorkerResponse>()));
    ASSERT_TRUE(get_worker(verbose_api, "w"));
    // A logged JSON object would start with this prefix and brace; the heads are still logged, so
    // the text as a whole is not empty.
    EXPECT_EQ(err.text().find("< {"), std::string::npos) << err.text();
}

TEST_F(WorkerCalls, FailureStatusesCarryTheCallsContext) {
    svc.on_operation("workersUpdateCapabilityDisabled", Reply::text("boom", 500));
    auto r = update_capability_disabled(api, "w", "k", "workflow", false);
    ASSERT_FALSE(r);
    // The capability type passed in becomes part of the context. A plain text body is appended
    // after the status as it stands, whereas a JSON error is split into name and message, as the
    // 404 in the next test shows.
    EXPECT_EQ(r.error().message(), "Unable to update workflow capability: 500 Internal Server Error boom");
    EXPECT_EQ(r.error().status(), 500);
}

TEST_F(WorkerCalls, CallsAwaitedTogetherEachKeepTheirOwnResult) {
    svc.on_operation("workersGetWorker", Reply::json(R"({"name":"ObjectNotFound","message":"gone"})", 404));
    svc.on_operation("workersListCapabilities", Reply::json(R"({"capabilities":[],"webhookBaseUrl":"https://hooks"})"));
    // Both calls are started before either is waited for. One fails and the other succeeds, so a
    // mixed-up reply or an error spreading from one to the other would show.
    auto worker = start_get_worker(api, "w");
    auto capabilities = start_list_capabilities(api, "w");
    auto worker_result = worker.wait();
    auto capabilities_result = capabilities.wait();
    ASSERT_FALSE(worker_result);
    EXPECT_EQ(worker_result.error().message(), "Failed to get worker (404 Not Found ObjectNotFound): gone");
    ASSERT_TRUE(capabilities_result);
    EXPECT_EQ(capabilities_result->webhook_base_url, "https://hooks");
    // Waiting must not send a request again, and the 404 must not be retried.
    EXPECT_EQ(svc.requests().size(), 2u);
}

records::Capability capability(std::string tag, std::string key, std::optional<std::vector<std::string>> ids,
                               std::vector<std::string> urls = {}) {
    records::Capability c;
    c.tag = std::move(tag);
    c.key = std::move(key);
    // Without ids the whole state stays unset, which differs from a state holding an empty list.
    if (ids) c.state = records::CapabilityState{std::move(ids), std::nullopt};
    c.webhook_urls = std::move(urls);
    return c;
}

TEST(WebhookUrls, AreBuiltForWebhookCapabilitiesWithoutUrls) {
    std::vector<records::Capability> caps{
        capability("webhook", "inbound", std::vector<std::string>{"a", "b"}),
        capability("Webhook", "other", std::vector<std::string>{"a"}),
        capability("webhook", "kept", std::vector<std::string>{"a"}, {"https://given"}),
        capability("webhook", "stateless", std::nullopt),
        capability("sync", "s", std::vector<std::string>{"a"}),
    };
    // Trailing slashes of the base are removed, and one URL is built per id, in order, with the id
    // before the capability's key: ids a and b give .../W/K/a/inbound and .../W/K/b/inbound. The
    // other entries are each skipped for one reason: a tag in different case, URLs already given,
    // no state, or another tag.
    resolve_webhook_urls(caps, "https://hooks.example//", "W", "K");
    EXPECT_EQ(caps[0].webhook_urls,
              (std::vector<std::string>{"https://hooks.example/webhooks/worker/W/K/a/inbound", "https://hooks.example/webhooks/worker/W/K/b/inbound"}));
    EXPECT_TRUE(caps[1].webhook_urls.empty());
    EXPECT_EQ(caps[2].webhook_urls, std::vector<std::string>{"https://given"});
    EXPECT_TRUE(caps[3].webhook_urls.empty());
    EXPECT_TRUE(caps[4].webhook_urls.empty());

    std::vector<records::Capability> untouched{capability("webhook", "inbound", std::vector<std::string>{"a"})};
    // Without a base there is nothing to build from, so even a capability that qualifies keeps its
    // empty list.
    resolve_webhook_urls(untouched, std::nullopt, "W", "K");
    EXPECT_TRUE(untouched[0].webhook_urls.empty());
}

}  // namespace
}  // namespace lmr::api

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "api/service_fixture.hpp"
#include "app_fixture.hpp"
#include "fake_terminal.hpp"
#include "dashboard_loop.hpp"
#include "low_open_files_probe.hpp"
#include "platform/process.hpp"
#include "screen_text.hpp"
#include "support/holding_http_server.hpp"
#include "support/temp_dir.hpp"
#include "tui/runner.hpp"
#include "tui/ui/views.hpp"
#include "tui/usual_answer.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using lmr::testing::HoldingHttpServer;
using records::CapabilityType;
using e2e::Reply;

class RequestsTest : public api::ServiceTest {
protected:
    FakeClock clock;

    CompletedRequest run_to_end(TuiRequest request) {
        auto c = client();
        auto task = make_tui_request_task(c, std::move(request), clock);
        for (;;) {
            if (auto done = task->poll()) return std::move(*done);
            std::vector<api::WaitFd> none;
            (void)api::wait_for_transfers(none, std::chrono::milliseconds(50));
        }
    }

    // The dashboard's loop against the service at `base`, until it quits.
    Result<void> run_loop_against(TuiApp& app, Terminal& term, const std::string& base) {
        auto c = client(false, false, base);
        return run_dashboard_loop(app, term, c);
    }

    std::string body_of(const std::string& operation, std::size_t i = 0) {
        auto reqs = svc.requests_to("/api/v3/" + operation);
        return i < reqs.size() ? reqs[i].body : "<none>";
    }
};

TEST_F(RequestsTest, WorkersListIsAGetLabelledPost) {
    svc.on_operation("workersListWorkers", Reply::json(R"({"workers":[{"workerId":"w1","name":"a","spaceId":"s","createdAt":"c","updatedAt":"u"}]})"));
    auto done = run_to_end(TuiRequest{TuiRequest::Workers{}});
    EXPECT_EQ(done.description, "Load workers");
    EXPECT_EQ(done.label, "GET");
    EXPECT_EQ(done.key.kind, TuiRequestKey::Kind::Workers);
    auto& workers = std::get<FetchResult::Workers>(done.result.v);
    ASSERT_TRUE(workers.outcome);
    EXPECT_EQ(workers.outcome->at(0).worker_id, "w1");
    auto reqs = svc.requests_to("/api/v3/workersListWorkers");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, "{}");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok-123");
    EXPECT_EQ(request_outcome_status(done.result), 200);
    EXPECT_EQ(request_outcome_error_text(done.result), std::nullopt);
}

TEST_F(RequestsTest, RunPagesCarryTheirCursor) {
    svc.on_operation("workersListRunsForWorker", Reply::json(R"({"runs":[],"nextCursor":"n"})"));
    auto first = run_to_end(TuiRequest{TuiRequest::Runs{"w1", std::nullopt}});
    auto more = run_to_end(TuiRequest{TuiRequest::Runs{"w1", SharedText("c1")}});
    EXPECT_EQ(body_of("workersListRunsForWorker", 0), R"({"workerId":"w1","pageSize":100})");
    EXPECT_EQ(body_of("workersListRunsForWorker", 1), R"({"workerId":"w1","pageSize":100,"cursor":"c1"})");
    EXPECT_EQ(first.description, "Load runs (w1)");
    EXPECT_EQ(more.description, "Load more runs (w1)");
    EXPECT_FALSE(std::get<FetchResult::Runs>(first.result.v).append);
    EXPECT_TRUE(std::get<FetchResult::Runs>(more.result.v).append);
    EXPECT_NE(first.key, more.key);
}

TEST(RequestKeys, IdentifyLoadsButNeverActions) {
    auto key = [](TuiRequest r) { return tui_request_key(r); };
    EXPECT_EQ(key(TuiRequest{TuiRequest::SyncHealth{1, "w"}}), key(TuiRequest{TuiRequest::SyncHealth{7, "w"}}));
    EXPECT_NE(key(TuiRequest{TuiRequest::SyncHealth{1, "w"}}), key(TuiRequest{TuiRequest::SyncStatus{"w"}}));
    EXPECT_NE(key(TuiRequest{TuiRequest::RunLogs{"w", "r1", {}}}), key(TuiRequest{TuiRequest::RunLogs{"w", "r2", {}}}));
    EXPECT_EQ(key(TuiRequest{TuiRequest::TriggerSync{CapabilityType::Sync, "w", "k"}}).kind, TuiRequestKey::Kind::Action);
    EXPECT_EQ(describe_tui_request(TuiRequest{TuiRequest::SyncHealth{0, "w"}}), std::nullopt);
    EXPECT_EQ(describe_tui_request(TuiRequest{TuiRequest::OauthToken{"w", "k"}}), std::nullopt);
    EXPECT_EQ(describe_tui_request(TuiRequest{TuiRequest::RunLogs{"w", "r9", {}}}), "Load run logs (r9)");
    EXPECT_EQ(tui_request_label(TuiRequest{TuiRequest::SetCapabilityPaused{}}), "PATCH");
    EXPECT_EQ(tui_request_label(TuiRequest{TuiRequest::TriggerSync{}}), "POST");
}

TEST(SyncHealthSummary, FromEnabledTasksOnly) {
    using T = std::vector<records::SyncTaskStatus>;
    auto t = [](std::string status, bool disabled = false) { return task("k", CapabilityType::Sync, std::move(status), disabled); };
    struct Case {
        T tasks;
        std::optional<std::string> health;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{t("error", true)}, std::nullopt},
        {{t("healthy"), t("healthy")}, "healthy"},
        {{t("healthy"), t("warning"), t("error")}, "error"},
        {{t("healthy"), t("warning")}, "warning"},
        {{t("paused"), t("healthy")}, "paused"},
        {{t("healthy"), t("paused")}, "healthy"},
        {{t("error", true), t("healthy")}, "healthy"},
    };
    for (const auto& c : cases) EXPECT_EQ(summarize_sync_health(c.tasks), c.health);
}

TEST_F(RequestsTest, HealthFetchFailuresLeaveNoHealth) {
    svc.on_operation("workersGetSyncStatus", Reply::json(R"({"error":"x"})", 500));
    auto done = run_to_end(TuiRequest{TuiRequest::SyncHealth{3, "w1"}});
    auto& health = std::get<FetchResult::SyncHealth>(done.result.v);
    EXPECT_EQ(health.row, 3u);
    EXPECT_EQ(health.health, std::nullopt);
    EXPECT_EQ(done.description, std::nullopt);
    EXPECT_EQ(request_outcome_status(done.result), std::nullopt);
    EXPECT_EQ(body_of("workersGetSyncStatus"), R"({"workerId":"w1"})");
}

TEST_F(RequestsTest, OauthTokenStates) {
    svc.on_sequence("POST", "/api/v3/workersGetOauthToken",
                    {Reply::json(R"({"accessToken":"secret-token","expiresAt":"2030-01-01T00:00:00Z"})"), Reply::json(R"({})", 404),
                     Reply::json(R"({})", 401)});
    auto connected = std::get<FetchResult::OauthToken>(run_to_end(TuiRequest{TuiRequest::OauthToken{"w1", "gh"}}).result.v);
    auto missing = std::get<FetchResult::OauthToken>(run_to_end(TuiRequest{TuiRequest::OauthToken{"w1", "gh"}}).result.v);
    auto refused = std::get<FetchResult::OauthToken>(run_to_end(TuiRequest{TuiRequest::OauthToken{"w1", "gh"}}).result.v);
    EXPECT_EQ(body_of("workersGetOauthToken"), R"({"workerId":"w1","oauthCapabilityKey":"gh"})");
    EXPECT_EQ(std::get<OauthTokenState::Connected>(connected.state.v).expires_at, "2030-01-01T00:00:00Z");
    EXPECT_TRUE(std::holds_alternative<OauthTokenState::NotConnected>(missing.state.v));
    ASSERT_TRUE(std::holds_alternative<OauthTokenState::Failed>(refused.state.v));
    EXPECT_FALSE(std::get<OauthTokenState::Failed>(refused.state.v).message.empty());
}

TEST_F(RequestsTest, TriggerCountsAnyDecodableReplyAndFindsItsTask) {
    svc.on_operation("workersSyncForceRun", Reply::json(R"({"success":false})"));
    auto with_stats = [](std::string body) {
        const std::string stats = R"({"consecutiveFailureCount":0,"recentRunDurationsMs":[],"totalUpsertsProcessed":0,)"
                                  R"("totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
                                  R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0})";
        for (auto at = body.find("STATS"); at != std::string::npos; at = body.find("STATS")) body.replace(at, 5, stats);
        return body;
    };
    svc.on_sequence("POST", "/api/v3/workersGetSyncStatus",
                    {Reply::json(R"({"error":"x"})", 500),
                     Reply::json(with_stats(R"({"syncTasks":[)"
                                 R"({"capabilityKey":"k","capabilityType":"sync","status":"healthy","executing":false,"checks":[],"disabled":false,"schedule":null,"stats":STATS},)"
                                 R"({"capabilityKey":"k","capabilityType":"ai_connector","status":"error","executing":false,"checks":[],"disabled":false,"schedule":null,"stats":STATS}]})"))});
    auto first = run_to_end(TuiRequest{TuiRequest::TriggerSync{CapabilityType::AiConnector, "w1", "k"}});
    EXPECT_EQ(first.description, "Trigger ai_connector \"k\"");
    EXPECT_EQ(first.label, "POST");
    auto& r1 = std::get<FetchResult::SyncTriggered>(first.result.v);
    ASSERT_TRUE(r1.outcome);
    EXPECT_FALSE(r1.outcome->has_value());  // the failed status fetch is dropped
    EXPECT_EQ(body_of("workersSyncForceRun"), R"({"workerId":"w1","capabilityKey":"k"})");

    auto second = run_to_end(TuiRequest{TuiRequest::TriggerSync{CapabilityType::AiConnector, "w1", "k"}});
    auto& r2 = std::get<FetchResult::SyncTriggered>(second.result.v);
    ASSERT_TRUE(r2.outcome && r2.outcome->has_value());
    EXPECT_EQ((*r2.outcome)->status, "error");  // the ai_connector task, not the sync one
}

TEST_F(RequestsTest, PauseSendsDisabledAndNamesItsTypeInFailures) {
    svc.on_operation("workersUpdateCapabilityDisabled", Reply::json(R"({"message":"nope"})", 409));
    auto done = run_to_end(TuiRequest{TuiRequest::SetCapabilityPaused{CapabilityType::AiConnector, true, "w1", "k"}});
    EXPECT_EQ(done.description, "Pause ai_connector \"k\"");
    EXPECT_EQ(done.label, "PATCH");
    EXPECT_EQ(body_of("workersUpdateCapabilityDisabled"), R"({"workerId":"w1","capabilityKey":"k","capabilityType":"ai_connector","disabled":true})");
    auto& toggled = std::get<FetchResult::CapabilityToggled>(done.result.v);
    ASSERT_FALSE(toggled.outcome);
    EXPECT_TRUE(toggled.outcome.error().message.starts_with("Unable to update ai_connector capability")) << toggled.outcome.error().message;
    EXPECT_EQ(request_outcome_status(done.result), 409);
    EXPECT_EQ(request_outcome_error_text(done.result), toggled.outcome.error().message);
    EXPECT_TRUE(svc.requests_to("/api/v3/workersGetSyncStatus").empty());
}

TEST_F(RequestsTest, RepliesThatAreNotJson) {
    svc.on_operation("workersListCapabilities", Reply::text("<html>"));
    svc.on_operation("workersListRunsForWorker", Reply::text("<html>"));
    auto caps = run_to_end(TuiRequest{TuiRequest::Capabilities{"w1"}});
    auto runs = run_to_end(TuiRequest{TuiRequest::Runs{"w1", std::nullopt}});
    EXPECT_EQ(request_outcome_error_text(caps.result), "Failed to parse list capabilities response");
    EXPECT_EQ(request_outcome_error_text(runs.result), "Failed to parse list runs response");
    EXPECT_EQ(request_outcome_status(runs.result), 0);
    EXPECT_EQ(std::get<FetchResult::Capabilities>(caps.result.v).outcome.error().category,
              CliError::response_parse("x", Cause("y")).category());
    EXPECT_EQ(std::get<FetchResult::Runs>(runs.result.v).outcome.error().category, CliError::http("x", std::nullopt, Cause("y")).category());
}

TEST_F(RequestsTest, ElapsedTimeCountsFromTheFirstPoll) {
    svc.on_operation("workersListSecrets", Reply::json(R"({"secrets":[]})"));
    auto c = client();
    auto task = make_tui_request_task(c, TuiRequest{TuiRequest::Secrets{"w1"}}, clock);
    clock.advance(std::chrono::seconds(30));  // time in the queue is not counted
    std::optional<CompletedRequest> done;
    bool first = true;
    while (!(done = task->poll())) {
        if (first) clock.advance(std::chrono::milliseconds(250));
        first = false;
        std::vector<api::WaitFd> none;
        (void)api::wait_for_transfers(none, std::chrono::milliseconds(50));
    }
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(done->elapsed).count(), 250);
    EXPECT_EQ(body_of("workersListSecrets"), R"({"workerId":"w1"})");
}

TEST_F(RequestsTest, ManyHealthLoadsUnderWayTogetherEachArriveOnce) {
    svc.on_operation("workersGetSyncStatus", Reply::json(R"({"syncTasks":[]})"));
    auto c = client();
    std::vector<std::unique_ptr<RequestTask>> tasks;
    for (int i = 0; i < 60; ++i) {
        tasks.push_back(make_tui_request_task(c, TuiRequest{TuiRequest::SyncHealth{static_cast<std::uint64_t>(i), SharedText("w" + std::to_string(i))}}, clock));
    }
    std::size_t done = 0;
    for (int rounds = 0; done < tasks.size() && rounds < 2000; ++rounds) {
        for (auto& t : tasks) {
            if (t && t->poll()) {
                t.reset();
                ++done;
            }
        }
        std::vector<api::WaitFd> none;
        (void)api::wait_for_transfers(none, std::chrono::milliseconds(20));
    }
    EXPECT_EQ(done, tasks.size());
    EXPECT_EQ(svc.requests_to("/api/v3/workersGetSyncStatus").size(), tasks.size());
}

// The loop against the service: duplicates of a running load are dropped,
// actions all run, and the quit key ends it with the terminal untouched.
TEST_F(RequestsTest, LoopDropsDuplicateLoadsButRunsEveryAction) {
    svc.on_operation("workersListWorkers", Reply::json(R"({"workers":[]})"));
    svc.on_operation("workersSyncForceRun", Reply::json(R"({"success":true})"));
    svc.on_operation("workersGetSyncStatus", Reply::json(R"({"syncTasks":[]})"));
    MapEnv env;
    TuiApp app = new_tui_app("b", "ws", clock, env);
    app.requests.push_back(TuiRequest{TuiRequest::Workers{}});
    app.requests.push_back(TuiRequest{TuiRequest::TriggerSync{CapabilityType::Sync, "w1", "k"}});
    app.requests.push_back(TuiRequest{TuiRequest::TriggerSync{CapabilityType::Sync, "w1", "k"}});
    FakeTerminal term;
    term.on_frame = [&] {
        std::size_t triggered = 0;
        bool workers = false;
        for (const auto& e : app.activity) {
            triggered += e.description == "Trigger sync \"k\"";
            workers |= e.description == "Load workers";
        }
        if (workers && triggered == 2) term.type("q");
    };
    auto c = client();
    ASSERT_TRUE(run_dashboard_loop(app, term, c));
    EXPECT_EQ(svc.requests_to("/api/v3/workersListWorkers").size(), 1u);
    EXPECT_EQ(svc.requests_to("/api/v3/workersSyncForceRun").size(), 2u);
    EXPECT_EQ(app.activity.back().status, 200);
    EXPECT_NE(term.output.find("No workers found."), std::string::npos);
}

// A terminal that calls `on_pass` as the loop draws, once per pass whether
// or not the frame changes anything: the test moves its clock there.
class PassHookTerminal : public FakeTerminal {
public:
    Rect size() override {
        if (on_pass) on_pass();
        return FakeTerminal::size();
    }
    std::function<void()> on_pass;
};

// Hundreds of workers: each health result reaches its own row, the list's
// health round is the first one (the tick does not send it again on its
// next pass), and the tick's round follows 5 s later.
TEST_F(RequestsTest, LoopSendsEachHealthRoundOnceAndMatchesEveryResultToItsWorker) {
    constexpr int kWorkers = 300;
    std::string list = R"({"workers":[)";
    for (int i = 0; i < kWorkers; ++i) {
        if (i) list += ',';
        list += R"({"workerId":"w)" + std::to_string(i) + R"(","name":"n)" + std::to_string(i) +
                R"(","spaceId":"s","createdAt":"c","updatedAt":"u"})";
    }
    svc.on_operation("workersListWorkers", Reply::json(list + "]}"));
    // Even workers are healthy, odd ones failing: a result given to the wrong
    // row shows.
    svc.on("POST", "/api/v3/workersGetSyncStatus", [](const e2e::RecordedRequest& r) {
        const auto digits = r.body.find_first_of("0123456789");
        const bool odd = digits != std::string::npos && (r.body[r.body.find('"', digits) - 1] - '0') % 2 == 1;
        return Reply::json(std::string(R"({"syncTasks":[{"capabilityKey":"k","capabilityType":"sync","status":")") +
                           (odd ? "error" : "healthy") +
                           R"(","executing":false,"checks":[],"disabled":false,"schedule":null,"stats":{"consecutiveFailureCount":0,"recentRunDurationsMs":[],"totalUpsertsProcessed":0,)"
                           R"("totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
                           R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0}}]})");
    });
    MapEnv env;
    TuiApp app = new_tui_app("b", "ws", clock, env);
    const Instant start = clock.now();
    std::map<std::string, int> asked;  // health loads per worker, as the app queued them
    PassHookTerminal term;
    term.area = Rect{0, 0, 80, 20};
    bool quitting = false;
    term.on_pass = [&] {
        for (const auto& r : app.requests) {
            if (const auto* h = std::get_if<TuiRequest::SyncHealth>(&r.v)) ++asked[h->worker_id.str()];
        }
        if (quitting || app.workers.empty()) return;
        const bool all_in = std::none_of(app.workers.begin(), app.workers.end(),
                                         [](const WorkerRow& row) { return row.health.kind == WorkerHealth::Kind::Pending; });
        if (!all_in) return;
        // The first round is in: from now on each pass is a tick later.
        if (clock.now() - start >= std::chrono::milliseconds(5500)) {
            quitting = true;
            term.type("q");
            return;
        }
        clock.advance(std::chrono::milliseconds(100));
    };
    auto c = client();
    ASSERT_TRUE(run_dashboard_loop(app, term, c));

    ASSERT_EQ(app.workers.size(), static_cast<std::size_t>(kWorkers));
    for (int i = 0; i < kWorkers; ++i) {
        const auto& row = app.workers[static_cast<std::size_t>(i)];
        EXPECT_EQ(row.health.text, i % 2 ? "error" : "healthy") << row.worker->worker_id;
        EXPECT_EQ(asked[row.worker->worker_id], 2) << row.worker->worker_id << ": the list's round, then the tick's at 5 s";
    }
}

// A key typed while the loop hands back results comes before the results
// still to handle. The first round's seven health checks (and the first
// worker's status) are held, then answered at once, so that they finish in
// one turn of the transfers; once the first check shows, Down is typed: it
// moves the selection while the six others are still to show, rather than
// after every result already in.
TEST_F(RequestsTest, LoopTakesAKeyBeforeTheResultsStillToHandle) {
    constexpr int kWorkers = 12;
    HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
        if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(kWorkers));
        if (r.path == "/api/v3/workersGetSyncStatus") return std::nullopt;
        return detail_reply(r);
    });
    ScriptedDashboard dashboard;
    TuiApp& app = dashboard.app;
    auto healthy_rows = [&] {
        return std::count_if(app.workers.begin(), app.workers.end(), [](const WorkerRow& row) { return row.health == WorkerHealth::known("healthy"); });
    };
    std::optional<std::ptrdiff_t> healthy_when_moved;
    dashboard.term.on_frame = [&] {
        if (!healthy_when_moved && !app.workers.empty() && selected_worker_id(app.workers_screen(), app.workers) == "w1") {
            healthy_when_moved = healthy_rows();
        }
    };
    bool released = false;
    bool typed = false;
    auto step = [&] {
        if (!released) {
            if (service.held() < kRequestsAtOnce || !capabilities_in(app, "w0")) return false;
            released = service.release([](const HoldingHttpServer::Request&) -> std::optional<std::string> {
                return HoldingHttpServer::json_reply(sync_status_reply("healthy"));
            }) == kRequestsAtOnce;
            return false;
        }
        if (!typed) {
            if (healthy_rows() == 0) return false;
            dashboard.term.type("j");
            typed = true;
            return false;
        }
        return healthy_when_moved && healthy_rows() == static_cast<std::ptrdiff_t>(kRequestsAtOnce) - 1;
    };
    ASSERT_TRUE(dashboard.run(service.base_url(), step));
    EXPECT_FALSE(dashboard.gave_up);
    ASSERT_TRUE(healthy_when_moved) << "Down never moved the selection";
    EXPECT_EQ(*healthy_when_moved, 1) << "the key came after the results already in";
}

// The list's health round holds every slot it may take while its checks
// wait on the service; Down then asks for the next worker's capabilities,
// which go out at once, ahead of the round's waiting checks, and every check
// still goes out once.
TEST_F(RequestsTest, LoopSendsWhatAKeyAsksForAheadOfTheWaitingHealthChecks) {
    constexpr int kWorkers = 40;
    svc.on_operation("workersListWorkers", Reply::json(workers_list(kWorkers)));
    svc.on_operation("workersListRunsForWorker", Reply::json(R"({"runs":[]})"));
    svc.on_operation("workersListSecrets", Reply::json(R"({"secrets":[]})"));
    // The status loads of every worker but the first (on screen from the
    // start) wait until the second worker's capabilities are asked for, or
    // give up after a while so that a failing run ends.
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    svc.on("POST", "/api/v3/workersGetSyncStatus", [&](const e2e::RecordedRequest& r) {
        if (r.body != R"({"workerId":"w0"})") {
            std::unique_lock lock(mutex);
            released_cv.wait_until(lock, give_up, [&] { return released; });
        }
        return Reply::json(R"({"syncTasks":[]})");
    });
    svc.on("POST", "/api/v3/workersListCapabilities", [&](const e2e::RecordedRequest& r) {
        if (r.body == R"({"workerId":"w1"})") {
            std::lock_guard lock(mutex);
            released = true;
            released_cv.notify_all();
        }
        return Reply::json(R"({"capabilities":[]})");
    });

    MapEnv env;
    TuiApp app = new_tui_app("b", "ws", clock, env);
    PassHookTerminal term;
    term.area = Rect{0, 0, 120, 20};
    bool pressed = false, quitting = false;
    term.on_pass = [&] {
        if (app.workers.empty() || quitting) return;
        if (!pressed) {
            // The round and the first worker's details are queued: they
            // start in this pass, and the key is read right after.
            pressed = true;
            term.type("j");
            return;
        }
        const bool round_in = std::none_of(app.workers.begin(), app.workers.end(),
                                           [](const WorkerRow& row) { return row.health.kind == WorkerHealth::Kind::Pending; });
        // Every status load the test counts has come back: the first two
        // workers' details and the round.
        auto status_in = [&](const char* id) {
            auto it = app.worker_details.find(id);
            return it != app.worker_details.end() && !std::holds_alternative<NotLoaded>(it->second.sync_status);
        };
        const bool statuses_in = status_in("w0") && status_in("w1");
        if (round_in && statuses_in) {
            quitting = true;
            term.type("q");
        }
    };
    auto c = client();
    ASSERT_TRUE(run_dashboard_loop(app, term, c));

    std::vector<std::string> status_loads;  // the worker of each, in the order they came
    std::optional<std::size_t> capabilities_at;
    for (const auto& r : svc.requests()) {
        if (r.path == "/api/v3/workersListCapabilities" && r.body == R"({"workerId":"w1"})") capabilities_at = status_loads.size();
        if (r.path == "/api/v3/workersGetSyncStatus") status_loads.push_back(r.body);
    }
    ASSERT_TRUE(capabilities_at);
    // Before it, at most the seven checks that may wait at once, the first
    // worker's own check (answered), its details' status, and the second
    // worker's, sent just after it on another connection.
    EXPECT_LE(*capabilities_at, 10u) << "of " << status_loads.size();
    for (int i = 0; i < kWorkers; ++i) {
        const std::string body = R"({"workerId":"w)" + std::to_string(i) + R"("})";
        // The first two workers' details load their status too.
        EXPECT_EQ(std::count(status_loads.begin(), status_loads.end(), body), i < 2 ? 2 : 1) << body;
    }
}

// Replies held back until the gate opens, at the latest when it goes.
class Gate {
public:
    ~Gate() { open(); }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The service never answers some requests about the twelve workers w1 to
// w12: what selecting a worker asks for (its capabilities, runs and
// secrets), or its sync status (the health checks, and the status its
// details load). Everything else it answers at once. Down is pressed past
// those twelve: the next worker's capabilities are shown while the scripted
// clock has not moved. Once the stalled requests have been under way far
// longer than the service's answers, every other worker gets its health
// check in each round, shown in its row, and no stalled request is ever sent
// again while it waits.
TEST_F(RequestsTest, LoopKeepsGoingWhileRequestsTheServiceNeverAnswersWait) {
    constexpr int kWorkers = 40;
    constexpr int kStalled = 12;
    struct Case {
        const char* lane;
        std::vector<std::string> never_answered;
    };
    const std::vector<Case> cases{
        {"user", {"workersListCapabilities", "workersListRunsForWorker", "workersListSecrets"}},
        {"health", {"workersGetSyncStatus"}},
    };
    auto id = [](int i) { return "w" + std::to_string(i); };
    auto stalled = [&](const std::string& worker) {
        for (int i = 1; i <= kStalled; ++i) {
            if (worker == id(i)) return true;
        }
        return false;
    };
    const std::string list = workers_list(kWorkers);

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stalled in the ") + c.lane + " lane");
        const bool health_stalls = c.never_answered.front() == "workersGetSyncStatus";
        std::atomic<const char*> health_word{"healthy"};
        auto answers = [&](const std::string& operation) {
            return std::find(c.never_answered.begin(), c.never_answered.end(), operation) == c.never_answered.end();
        };
        // The handlers use what is above; the gate opens before the service
        // goes, and both before what the handlers use.
        e2e::FakeService service;
        Gate gate;
        auto reply_to = [&](const std::string& operation, std::function<Reply(const e2e::RecordedRequest&)> reply) {
            service.on("POST", "/api/v3/" + operation, [&, operation, reply](const e2e::RecordedRequest& r) {
                if (!answers(operation) && stalled(worker_of(r.body))) gate.wait();
                return reply(r);
            });
        };
        service.on_operation("workersListWorkers", Reply::json(list));
        reply_to("workersGetSyncStatus", [&](const e2e::RecordedRequest&) {
            return Reply::json(sync_status_reply(health_word.load()));
        });
        reply_to("workersListCapabilities", [](const e2e::RecordedRequest& r) {
            return Reply::json(R"({"capabilities":[{"_tag":"sync","key":"cap-)" + worker_of(r.body) + R"("}]})");
        });
        reply_to("workersListRunsForWorker", [](const e2e::RecordedRequest&) { return Reply::json(R"({"runs":[]})"); });
        reply_to("workersListSecrets", [](const e2e::RecordedRequest&) { return Reply::json(R"({"secrets":[]})"); });

        FakeClock clock;
        MapEnv env;
        TuiApp app = new_tui_app("b", "ws", clock, env);
        WaitHookTerminal term;
        term.area = Rect{0, 0, 120, 30};
        const std::string next = id(kStalled + 1);
        // Every worker whose health checks the service answers shows `word`.
        auto rows_show = [&](const char* word) {
            return std::all_of(app.workers.begin(), app.workers.end(), [&](const WorkerRow& row) {
                return (health_stalls && stalled(row.worker->worker_id)) || row.health == WorkerHealth::known(word);
            });
        };
        // What the service is to receive, worker by worker: each selected
        // worker's four details once; one status load per round, none more
        // for a check still waiting.
        using Sent = std::map<std::string, std::map<std::string, int>>;  // worker, operation: count
        Sent expected;
        for (int i = 0; i < kWorkers; ++i) {
            const std::string w = id(i);
            const bool selected = i <= kStalled + 1;
            const int rounds = health_stalls && stalled(w) ? 1 : 2;
            expected[w]["workersGetSyncStatus"] = rounds + (selected ? 1 : 0);
            if (!selected) continue;
            for (const char* detail : {"workersListCapabilities", "workersListRunsForWorker", "workersListSecrets"}) expected[w][detail] = 1;
        }
        auto received = [&] {
            Sent sent;
            for (const auto& r : service.requests()) {
                if (r.path != "/api/v3/workersListWorkers") sent[worker_of(r.body)][r.path.substr(std::string("/api/v3/").size())]++;
            }
            return sent;
        };
        // Requests the service never answers are waited for nowhere else.
        auto all_arrived = [&] {
            Sent sent = received();
            for (const auto& [w, operations] : expected) {
                for (const auto& [operation, count] : operations) {
                    if (sent[w][operation] < count) return false;
                }
            }
            return true;
        };
        enum class Phase { Keys, Stalls, NextRound, Done };
        Phase phase = Phase::Keys;
        bool pressed = false;
        KeyAnswer answer{next, clock.now()};
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        term.on_wait = [&] {
            if (phase == Phase::Done) return;
            if (std::chrono::steady_clock::now() > give_up) {
                phase = Phase::Done;
                term.type("q");
                return;
            }
            if (app.workers.empty()) return;
            switch (phase) {
                case Phase::Keys: {
                    if (!pressed) {
                        pressed = true;
                        term.type(std::string(kStalled + 1, 'j'));
                        return;
                    }
                    if (!answer.take(app, term.area)) return;
                    // Past the longest a request may take before it counts
                    // as stalled, with every answer taking no time.
                    phase = Phase::Stalls;
                    clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UsualAnswer::kFloor));
                    return;
                }
                case Phase::Stalls:
                    if (!rows_show("healthy")) return;
                    // The next round, five seconds after the list's.
                    health_word = "warning";
                    phase = Phase::NextRound;
                    clock.advance(std::chrono::seconds(5));
                    return;
                case Phase::NextRound:
                    if (!rows_show("warning") || !all_arrived()) return;
                    phase = Phase::Done;
                    term.type("q");
                    return;
                case Phase::Done: return;
            }
        };
        ASSERT_TRUE(run_loop_against(app, term, service.base_url()));

        answer.expect_shown_at_once();
        EXPECT_TRUE(rows_show("warning")) << "every answered worker checked in the second round";

        EXPECT_EQ(service.requests_to("/api/v3/workersListWorkers").size(), 1u);
        EXPECT_EQ(received(), expected);
    }
}

// A service that answers none of the health checks of 2,000 workers, nor
// the status their details load, and everything else at once. Its hanging
// checks keep their connections, but only so many: the checks under way
// never pass the places plus the stalled share, over thirty seconds of
// health rounds. Down, pressed past five workers, shows the next one's
// capabilities while the scripted clock has not moved. The user's status
// loads hang too: each holds its own connection and, once stalled, nothing
// else: when the service answers some hanging checks, their workers show
// their health and as many waiting checks go out at once, the next in
// turn. No check is sent twice while its twin waits.
TEST_F(RequestsTest, LoopHoldsABoundedNumberOfConnectionsWhenTheServiceAnswersNoHealthCheck) {
    constexpr int kWorkers = 2000;
    constexpr int kPressed = 5;
    // The hanging checks the service answers at last, of w10 on: as many as
    // the places checks may take, so that as many waiting ones go out in
    // their place at once.
    constexpr int kAnswered = static_cast<int>(kRequestsAtOnce) - 1;
    constexpr std::size_t kChecksAtMost = kRequestsAtOnce - 1 + kStalledChecksKept;
    const std::string status_path = "/api/v3/workersGetSyncStatus";
    HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
        if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(kWorkers));
        return detail_reply(r);
    });
    auto status_loads = [&] {
        std::map<std::string, int> loads;  // worker: count
        for (const auto& r : service.received()) {
            if (r.path == status_path) ++loads[worker_of(r.body)];
        }
        return loads;
    };
    auto total = [](const std::map<std::string, int>& loads) {
        int sum = 0;
        for (const auto& [worker, count] : loads) sum += count;
        return static_cast<std::size_t>(sum);
    };
    auto answered = [](int i) { return i >= 10 && i < 10 + kAnswered; };

    FakeClock clock;
    MapEnv env;
    TuiApp app = new_tui_app("b", "ws", clock, env);
    WaitHookTerminal term;
    term.area = Rect{0, 0, 200, 30};
    const std::string next = "w" + std::to_string(kPressed);
    // What the service answers of the worker's details has come, before the
    // clock moves: an answer that took scripted time would make the usual
    // answer, and with it a stall, longer.
    auto answered_details_in = [&](int i) {
        auto details = app.worker_details.find("w" + std::to_string(i));
        return details != app.worker_details.end() && loaded(details->second.capabilities) && loaded(details->second.runs) &&
               loaded(details->second.secrets);
    };
    enum class Phase { Stall, Keys, Answer, Done };
    Phase phase = Phase::Stall;
    int stall_steps = 0;
    bool pressed = false;
    KeyAnswer answer{next};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    term.on_wait = [&] {
        if (phase == Phase::Done) return;
        if (std::chrono::steady_clock::now() > give_up) {
            phase = Phase::Done;
            term.type("q");
            return;
        }
        if (app.workers.empty()) return;
        const std::size_t loads = total(status_loads());
        switch (phase) {
            case Phase::Stall:
                // The first worker's own status load, and seven more checks
                // each time those under way have stalled, up to the bound;
                // then thirty seconds more, six health rounds.
                if (!answered_details_in(0)) return;
                if (loads < 1 + std::min<std::size_t>(7 * static_cast<std::size_t>(stall_steps + 1), kChecksAtMost)) return;
                if (++stall_steps > 15) {
                    phase = Phase::Keys;
                    return;
                }
                clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UsualAnswer::kFloor));
                return;
            case Phase::Keys: {
                if (!pressed) {
                    pressed = true;
                    answer.pressed_at = clock.now();
                    term.type(std::string(kPressed, 'j'));
                    return;
                }
                for (int i = 1; i <= kPressed; ++i) {
                    if (!answered_details_in(i)) return;
                }
                if (!answer.take(app, term.area)) return;
                // The user's status loads stall too: they hold no place.
                clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UsualAnswer::kFloor));
                const std::size_t released = service.release([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
                    const std::string w = worker_of(r.body);
                    if (r.path != status_path || !answered(std::stoi(w.substr(1)))) return std::nullopt;
                    return HoldingHttpServer::json_reply(sync_status_reply("healthy"));
                });
                EXPECT_EQ(released, static_cast<std::size_t>(kAnswered));
                phase = Phase::Answer;
                return;
            }
            case Phase::Answer: {
                const bool shown = std::all_of(app.workers.begin(), app.workers.end(), [&](const WorkerRow& row) {
                    return answered(std::stoi(row.worker->worker_id.substr(1))) == (row.health == WorkerHealth::known("healthy"));
                });
                // The checks that went out in their place have come.
                if (!shown || loads < 1 + kPressed + kChecksAtMost + kAnswered) return;
                phase = Phase::Done;
                term.type("q");
                return;
            }
            case Phase::Done: return;
        }
    };
    ASSERT_TRUE(run_loop_against(app, term, service.base_url()));

    answer.expect_shown_at_once();
    // Every hanging request holds a connection: the checks' own, and one
    // status load of each worker the user selected.
    EXPECT_LE(service.most_held(), kChecksAtMost + kPressed + 1) << service.most_connections() << " connections at most";
    // The first checks in the round's order, then as many more as ended; the
    // selected workers' status loads besides. Nothing else, nothing twice.
    std::map<std::string, int> expected;
    for (int i = 0; i < static_cast<int>(kChecksAtMost) + kAnswered; ++i) expected["w" + std::to_string(i)] = i <= kPressed ? 2 : 1;
    EXPECT_EQ(status_loads(), expected);
}

// One reply sends 9 MiB at once, more than a body may run ahead of a reader
// that has not asked for it, then stalls, trickles or ends with the close:
// the capabilities the user asked for (w1), or a health check (w5). Once the
// client has taken all 9 MiB, Down twice shows w3's capabilities while the
// scripted clock has not moved, and every other worker shows its health.
// Then a stalled reply is still held when `q` ends the dashboard; one that
// trickles on in 1 MiB pieces, or one of no length that the close ends, is
// shown once whole. A watchdog cuts the connections of a loop that waits on
// the reply itself, so that a failing run ends.
TEST_F(RequestsTest, LoopGoesOnWhileALargeReplyStallsOrTrickles) {
    constexpr int kWorkers = 8;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    constexpr std::size_t kFirst = 9 * kMiB;
    constexpr std::size_t kLength = 20 * kMiB;
    enum class Then { Stall, Trickle, Close };
    struct Case {
        const char* name;
        bool health;  // a health check of w5, else w1's capabilities
        bool length;  // the head announces the length
        Then then;
    };
    const Case cases[] = {
        {"a user load that stalls", false, true, Then::Stall},
        {"a health check that stalls", true, true, Then::Stall},
        {"a user load of no length that stalls", false, false, Then::Stall},
        {"a health check of no length ended by the close", true, false, Then::Close},
        {"a user load that trickles", false, true, Then::Trickle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = c.health ? "w5" : "w1";
        const std::string path = c.health ? "/api/v3/workersGetSyncStatus" : "/api/v3/workersListCapabilities";
        std::string body = c.health ? sync_status_reply("healthy") : R"({"capabilities":[{"_tag":"sync","key":"cap-)" + target + R"("}]})";
        body.resize(c.then == Then::Close ? kFirst : kLength, ' ');
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
                                 (c.length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : std::string()) + "\r\n";
        bool held_once = false;
        HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
            if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(kWorkers));
            if (r.path == path && worker_of(r.body) == target && !std::exchange(held_once, true)) return std::nullopt;
            if (r.path == "/api/v3/workersGetSyncStatus") return HoldingHttpServer::json_reply(sync_status_reply("healthy"));
            return detail_reply(r);
        });
        auto the_target = [&](const HoldingHttpServer::Request& r) { return r.path == path && worker_of(r.body) == target; };
        std::atomic<bool> fired = false;
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (done_changed.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) return;
            fired = true;
            service.cut_all();
        });

        FakeClock clock;
        MapEnv env;
        TuiApp app = new_tui_app("b", "ws", clock, env);
        WaitHookTerminal term;
        term.area = Rect{0, 0, 200, 30};
        auto healthy = [&](const WorkerRow& row) { return row.health == WorkerHealth::known("healthy"); };
        auto target_shown = [&] {
            if (!c.health) return capabilities_in(app, target);
            return std::any_of(app.workers.begin(), app.workers.end(), [&](const WorkerRow& row) { return row.worker->worker_id == target && healthy(row); });
        };
        enum class Phase { Select, Send, Taken, Keys, Rest, Shown, Done };
        Phase phase = Phase::Select;
        std::size_t sent = kFirst;
        KeyAnswer answer{"w3"};
        bool others_checked = false;
        bool held_at_quit = false;
        term.on_wait = [&] {
            if (phase == Phase::Done) return;
            if (fired) {
                phase = Phase::Done;
                term.type("q");
                return;
            }
            if (app.workers.empty()) return;
            switch (phase) {
                case Phase::Select:
                    phase = Phase::Send;
                    term.type("j");
                    return;
                case Phase::Send:
                    if (service.held() == 0) return;
                    service.release([&](const auto& r) { return the_target(r) ? std::optional(head + body.substr(0, kFirst)) : std::nullopt; },
                                    HoldingHttpServer::Then::More);
                    phase = Phase::Taken;
                    return;
                case Phase::Taken:
                    if (!service.all_taken()) return;
                    answer.pressed_at = clock.now();
                    term.type("jj");
                    phase = Phase::Keys;
                    return;
                case Phase::Keys:
                    if (!answer.take(app, term.area)) return;
                    phase = Phase::Rest;
                    return;
                case Phase::Rest: {
                    // Every worker but the stalled one has been checked.
                    others_checked = std::all_of(app.workers.begin(), app.workers.end(),
                                                 [&](const WorkerRow& row) { return (c.health && row.worker->worker_id == target) || healthy(row); });
                    if (!others_checked) return;
                    if (c.then == Then::Stall) {
                        held_at_quit = service.held() == 1 && !target_shown();
                        phase = Phase::Done;
                        term.type("q");
                        return;
                    }
                    if (c.then == Then::Close) {
                        service.release([&](const auto& r) { return the_target(r) ? std::optional(std::string()) : std::nullopt; },
                                        HoldingHttpServer::Then::Close);
                        phase = Phase::Shown;
                        return;
                    }
                    if (!service.all_taken()) return;
                    EXPECT_FALSE(target_shown()) << "shown before its last piece";
                    const std::size_t n = std::min(kMiB, body.size() - sent);
                    const auto then = sent + n == body.size() ? HoldingHttpServer::Then::End : HoldingHttpServer::Then::More;
                    service.release([&](const auto& r) { return the_target(r) ? std::optional(body.substr(sent, n)) : std::nullopt; }, then);
                    sent += n;
                    if (sent == body.size()) phase = Phase::Shown;
                    return;
                }
                case Phase::Shown:
                    if (!target_shown()) return;
                    phase = Phase::Done;
                    term.type("q");
                    return;
                case Phase::Done: return;
            }
        };
        auto ended = run_loop_against(app, term, service.base_url());
        {
            std::lock_guard lock(mutex);
            done = true;
            done_changed.notify_all();
        }
        watchdog.join();
        ASSERT_TRUE(ended);

        EXPECT_FALSE(fired) << "the loop waited on the reply";
        answer.expect_shown_at_once();
        EXPECT_TRUE(others_checked) << "every other worker checked";
        if (c.then == Then::Stall) {
            EXPECT_TRUE(held_at_quit) << "q ends the dashboard with the reply still stalled";
        } else {
            EXPECT_TRUE(target_shown()) << target << " shown once its reply is whole";
        }
    }
}

// Takes every descriptor the process may still open, as when it has
// reached its open-files limit: the limit is lowered to just above those in
// use and the gaps below it are filled. All is given back when it goes.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowest_free < 0) return;
        ::close(lowest_free);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowest_free) + 4;
        if (lowered.rlim_cur > saved_.rlim_cur || ::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
        lowered_ = true;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
        full_ = errno == EMFILE;
    }
    ~NoFreeDescriptors() { give_back(); }

    // Whether no descriptor can be opened now.
    bool full() const { return full_; }

    void give_back() {
        for (int fd : taken_) ::close(fd);
        taken_.clear();
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
        lowered_ = full_ = false;
    }

private:
    rlimit saved_{};
    bool lowered_ = false;
    bool full_ = false;
    std::vector<int> taken_;
};

// The dashboard has reached the open-files limit once the first worker's
// details are on screen: the second worker's loads cannot open their
// connections (the service closes each after its reply, so none is kept to
// reuse), and what the screen and the activity log say names why.
TEST_F(RequestsTest, LoopNamesWhyTheMachineOpensNoConnection) {
    if (!NoFreeDescriptors().full()) GTEST_SKIP() << "the open-files limit cannot be lowered here";
    HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
        if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(2), 200, true);
        if (r.path == "/api/v3/workersGetSyncStatus") return HoldingHttpServer::json_reply(sync_status_reply("healthy"), 200, true);
        return detail_reply(r, true);
    });
    FakeClock clock;
    MapEnv env;
    TuiApp app = new_tui_app("b", "ws", clock, env);
    WaitHookTerminal term;
    term.area = Rect{0, 0, 200, 30};
    std::optional<NoFreeDescriptors> no_free;
    std::optional<std::vector<std::string>> screen;
    bool quitting = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    term.on_wait = [&] {
        if (quitting) return;
        if (std::chrono::steady_clock::now() > give_up) {
            quitting = true;
            if (no_free) no_free->give_back();
            term.type("q");
            return;
        }
        if (!no_free) {
            // The list, both health checks and the first worker's four
            // loads have come back: nothing is under way.
            auto first = app.worker_details.find("w0");
            const bool first_in = first != app.worker_details.end() && loaded(first->second.capabilities) &&
                                  loaded(first->second.sync_status) && loaded(first->second.runs) && loaded(first->second.secrets);
            const bool health_in = !app.workers.empty() && std::all_of(app.workers.begin(), app.workers.end(), [](const WorkerRow& row) {
                return row.health == WorkerHealth::known("healthy");
            });
            if (!first_in || !health_in || service.connections() != 0) return;
            no_free.emplace();
            term.type("j");
            return;
        }
        auto second = app.worker_details.find("w1");
        if (second == app.worker_details.end() || !std::holds_alternative<Failed>(second->second.capabilities)) return;
        screen = drawn_rows(app, term.area);
        no_free->give_back();
        quitting = true;
        term.type("q");
    };
    ASSERT_TRUE(run_loop_against(app, term, service.base_url()));
    ASSERT_TRUE(no_free) << "the first worker's details never came";
    ASSERT_TRUE(screen) << "the second worker's capabilities never failed";

    const std::string why = "Failed to list capabilities: Too many open files (os error 24)";
    EXPECT_EQ(std::get<Failed>(app.worker_details.at("w1").capabilities).text, "Failed to load capabilities: " + why);
    EXPECT_TRUE(shows(*screen, why)) << "on screen";
    auto entry = std::find_if(app.activity.begin(), app.activity.end(),
                              [](const ActivityEntry& e) { return e.description == "Load capabilities (w1)"; });
    ASSERT_NE(entry, app.activity.end());
    EXPECT_EQ(entry->error, why);
    EXPECT_EQ(entry->status, 0);
}

// Under a low soft open-files limit (64 free descriptors below it), a
// service that answers no health check of 400 workers holds at most a
// quarter of the limit in stalled checks beyond their places, each holding
// its connection alone: the service sends the head of a 60 MiB body and a
// little of it, which the checks read as it comes, into no file, while the
// first worker's own status load takes the memory. Down still shows the
// next worker's capabilities, whose 8 MiB go to a file. The dashboard runs in a probe started afresh, whose
// descriptors and limit are its own; the service runs here, in a process
// with threads, which a child forked from it could not safely use beyond
// system calls.
TEST_F(RequestsTest, LoopLeavesTheUserDescriptorsUnderALowOpenFilesLimit) {
    constexpr int kWorkers = 400;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    lmr::testing::TempDir dir;
    const auto body_files = dir.mkdir("tmp");
    const std::string counts_file = (dir / "counts").string();
    SharedCounts counts(counts_file, true);
    ASSERT_TRUE(counts);
    auto large_head = [](std::size_t size) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    };
    std::string next_capabilities = R"({"capabilities":[{"_tag":"sync","key":"cap-w1"}]})";
    next_capabilities.resize(8 * kMiB, ' ');
    HoldingHttpServer service(
        [&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
            if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(kWorkers));
            if (r.path == "/api/v3/workersGetSyncStatus") {
                ++counts->held_status_loads;
                return std::nullopt;
            }
            if (r.path == "/api/v3/workersListCapabilities" && worker_of(r.body) == "w1") return large_head(next_capabilities.size()) + next_capabilities;
            return detail_reply(r);
        },
        [&](const HoldingHttpServer::Request&) -> std::optional<std::string> {
            return large_head(60 * kMiB) + R"({"syncTasks":[)" + std::string(256 * 1024, ' ');
        });
    platform::ProcessSpec probe;
    probe.argv = {LMR_LOW_OPEN_FILES_PROBE, service.base_url(), counts_file};
    probe.env_overrides["TMPDIR"] = body_files.string();
    auto ended = platform::run_process(probe);
    ASSERT_TRUE(ended) << ended.error().text();
    const std::string said = ended->out + ended->err;
    ASSERT_FALSE(ended->signal) << "the probe was ended by signal " << *ended->signal << "\n" << said;
    const std::uint64_t soft = counts->soft_limit.load();
    if (ended->exit_code == exit_code(LowLimitExit::CannotLower)) GTEST_SKIP() << "a soft open-files limit of " << soft << " cannot be set here";
    ASSERT_NE(ended->exit_code, exit_code(LowLimitExit::Misused)) << said;
    EXPECT_EQ(ended->exit_code, exit_code(LowLimitExit::Answered)) << "the next worker's capabilities were not shown at once: " << said;
    // The checks under way at most: the places, and the stalled ones kept;
    // beyond them, the status loads of the two workers selected.
    const std::size_t checks_at_most = kRequestsAtOnce - 1 + stalled_checks_kept(soft);
    EXPECT_LE(service.most_held(), checks_at_most + 2);
    EXPECT_LT(checks_at_most, static_cast<std::size_t>(kFreeDescriptors) / 2) << "the bound leaves the user room";
    EXPECT_TRUE(std::filesystem::is_empty(body_files)) << "no body's file is left";
}

}  // namespace
}  // namespace lmr::tui

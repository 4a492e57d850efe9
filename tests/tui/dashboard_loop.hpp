// What the tests of the dashboard's loop share: the scripted service's
// replies, and the dashboard on a scripted clock whose test acts each time
// the loop waits (its terminal from fake_terminal.hpp, what keys show from
// key_answer.hpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.hpp"
#include "app_fixture.hpp"
#include "fake_terminal.hpp"
#include "key_answer.hpp"
#include "output/console.hpp"
#include "support/holding_http_server.hpp"
#include "tui/app/state.hpp"
#include "tui/runner.hpp"

namespace lmr::tui::testing {

using lmr::testing::HoldingHttpServer;

// The list of workers w0, w1, ... as the service sends it.
inline std::string workers_list(int count) {
    std::string list = R"({"workers":[)";
    for (int i = 0; i < count; ++i) {
        if (i) list += ',';
        list += R"({"workerId":"w)" + std::to_string(i) + R"(","name":"n","spaceId":"s","createdAt":"c","updatedAt":"u"})";
    }
    return list + "]}";
}

// A sync status of one task whose status is `word`.
inline std::string sync_status_reply(std::string_view word) {
    return std::string(R"({"syncTasks":[{"capabilityKey":"k","capabilityType":"sync","status":")") + std::string(word) +
           R"(","executing":false,"checks":[],"disabled":false,"schedule":null,"stats":{"consecutiveFailureCount":0,"recentRunDurationsMs":[],)"
           R"("totalUpsertsProcessed":0,"totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
           R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0}}]})";
}

// The worker a request's body names.
inline std::string worker_of(const std::string& body) {
    const std::string field = R"("workerId":")";
    const auto at = body.find(field);
    if (at == std::string::npos) return {};
    const auto from = at + field.size();
    return body.substr(from, body.find('"', from) - from);
}

// The dashboard on a scripted clock, its loop run against a service: the
// test's step runs each time the loop waits, until it says it is done or
// the test gives up; then `q` ends the dashboard.
struct ScriptedDashboard {
    FakeClock clock;
    MapEnv env;
    TuiApp app = new_tui_app("b", "ws", clock, env);
    WaitHookTerminal term;
    bool gave_up = false;

    ScriptedDashboard() { term.area = Rect{0, 0, 200, 30}; }

    Result<void> run(const std::string& base, const std::function<bool()>& step,
                     std::chrono::seconds patience = std::chrono::seconds(90)) {
        const auto give_up = std::chrono::steady_clock::now() + patience;
        bool done = false;
        term.on_wait = [&] {
            if (done) return;
            gave_up = std::chrono::steady_clock::now() > give_up;
            if (gave_up || step()) {
                done = true;
                term.type("q");
            }
        };
        output::StringSink out;
        output::StringSink err;
        output::Console console{out, err, false, env};
        auto client = api::ApiClient::from_parts(console, base, "tok-123", false, false);
        // As the dashboard's own client.
        client.expect_small_replies();
        return run_dashboard_loop(app, term, client);
    }
};

// What the scripted service answers about a worker, at once: its
// capabilities (one whose key names the worker), runs and secrets.
inline std::optional<std::string> detail_reply(const HoldingHttpServer::Request& r, bool close = false) {
    using Server = HoldingHttpServer;
    if (r.path == "/api/v3/workersListCapabilities") {
        return Server::json_reply(R"({"capabilities":[{"_tag":"sync","key":"cap-)" + worker_of(r.body) + R"("}]})", 200, close);
    }
    if (r.path == "/api/v3/workersListRunsForWorker") return Server::json_reply(R"({"runs":[]})", 200, close);
    if (r.path == "/api/v3/workersListSecrets") return Server::json_reply(R"({"secrets":[]})", 200, close);
    return std::nullopt;
}

}  // namespace lmr::tui::testing

// What the tests of the dashboard's loop share: the scripted service's
// replies, a terminal that lets the test act each time the loop waits, and
// reading what the dashboard shows.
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
#include "screen_text.hpp"
#include "support/holding_http_server.hpp"
#include "output/console.hpp"
#include "tui/app/state.hpp"
#include "tui/runner.hpp"
#include "tui/ui/views.hpp"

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

// A terminal that calls `on_wait` each time the loop is about to wait, with
// no finished request, key or tick left to handle: the test looks at what
// the dashboard holds there, moves its clock and types.
class WaitHookTerminal : public FakeTerminal {
public:
    int input_fd() const override {
        if (on_wait) on_wait();
        return FakeTerminal::input_fd();
    }
    std::function<void()> on_wait;
};

// The worker a request's body names.
inline std::string worker_of(const std::string& body) {
    const std::string field = R"("workerId":")";
    const auto at = body.find(field);
    if (at == std::string::npos) return {};
    const auto from = at + field.size();
    return body.substr(from, body.find('"', from) - from);
}

// The dashboard as it would be drawn now, row by row.
inline std::vector<std::string> drawn_rows(TuiApp& app, Rect area) {
    Buffer buf(area);
    draw_dashboard(buf, buf.area(), app);
    return rows(buf);
}

// Whether a row of `screen` shows `text`.
inline bool shows(const std::vector<std::string>& screen, std::string_view text) {
    return std::any_of(screen.begin(), screen.end(), [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

// Whether the worker's capabilities have come.
inline bool capabilities_in(const TuiApp& app, const std::string& worker) {
    auto details = app.worker_details.find(worker);
    return details != app.worker_details.end() && loaded(details->second.capabilities);
}

// The answer to keys that select `worker`: the screen once its capabilities
// have come, and whether the scripted clock had moved since the keys.
struct KeyAnswer {
    explicit KeyAnswer(std::string worker, Instant pressed_at = {}) : worker(std::move(worker)), pressed_at(pressed_at) {}

    std::string worker;
    Instant pressed_at;
    std::optional<std::vector<std::string>> screen;
    bool clock_moved = true;

    // Takes the screen once the capabilities have come; true then.
    bool take(TuiApp& app, Rect area) {
        if (!capabilities_in(app, worker)) return false;
        clock_moved = app.clock->now() != pressed_at;
        screen = drawn_rows(app, area);
        return true;
    }
    void expect_shown_at_once() const {
        EXPECT_TRUE(screen) << "the capabilities of " << worker << " never came";
        EXPECT_FALSE(clock_moved) << "a key's request waits for nothing";
        EXPECT_TRUE(screen && shows(*screen, "cap-" + worker)) << "its capabilities on screen";
    }
};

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

// The run-log screen through the dashboard's own loop and a real connection,
// reloaded every 2 s: a reload that brings the same text leaves the state
// and the screen as they were; a changed one shows the change; a failure
// shows the service's own words, as every other request gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "api/status_check.hpp"
#include "output/json_writer.hpp"
#include "dashboard_loop.hpp"
#include "screen_text.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {
namespace {

using namespace testing;

constexpr std::string_view kFailure = R"({"name":"RunGone","message":"the run is gone"})";

struct Seen {
    LogText logs;
    std::uint64_t version = 0;
    std::size_t kept = 0;
    std::vector<std::string> rows;
};

TEST(RunLogReloads, TheSameTextChangesNothingAndAChangeShows) {
    const std::vector<std::string> texts = {
        "first line\nsecond line\n",
        "first line\nsecond line\n",
        "first line\nsecond line\nthird line\n",
        "changed first\nsecond line\nthird line\n",
    };
    std::atomic<std::size_t> served{0};
    HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
        if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(1));
        if (r.path == "/api/v3/workersGetSyncStatus") return HoldingHttpServer::json_reply(sync_status_reply("healthy"));
        if (r.path != "/api/v3/workersGetRunLogs") return HoldingHttpServer::json_reply("{}", 404);
        const std::size_t i = served++;
        if (i >= texts.size()) return HoldingHttpServer::json_reply(kFailure, 500);
        std::string body = R"({"logs":)";
        output::append_json_string(body, texts[i]);
        return HoldingHttpServer::json_reply(body + "}");
    });

    ScriptedDashboard dashboard;
    TuiApp& app = dashboard.app;
    records::Run run;
    run.run_id = "r1";
    run.name = "nightly";
    run.started_at = "2024-01-15T10:30:00Z";
    app.screens.push_back(RunLogsScreen("w0", share(std::move(run))));
    app.requests.push_back(TuiRequest{TuiRequest::RunLogs{"w0", "r1", {}}});

    std::vector<Seen> seen;
    auto reloads_done = [&] {
        return static_cast<std::size_t>(std::count_if(app.activity.begin(), app.activity.end(),
                                                      [](const ActivityEntry& e) { return e.description == "Load run logs (r1)"; }));
    };
    auto step = [&] {
        if (reloads_done() == seen.size()) return false;
        const auto& screen = std::get<RunLogsScreen>(app.top());
        Buffer buf(Rect{0, 0, 100, 16});
        draw_dashboard(buf, buf.area(), app);
        seen.push_back(Seen{screen.logs, screen.logs_version, screen.logs_kept, rows(buf)});
        if (seen.size() == texts.size() + 2) return true;
        dashboard.clock.advance(std::chrono::seconds(2));
        return false;
    };
    ASSERT_TRUE(dashboard.run(service.base_url(), step));
    ASSERT_FALSE(dashboard.gave_up);
    ASSERT_EQ(seen.size(), texts.size() + 2);

    auto shows = [](const Seen& s, std::string_view line) {
        return std::any_of(s.rows.begin(), s.rows.end(), [&](const std::string& row) { return row.find(line) != std::string::npos; });
    };
    EXPECT_TRUE(seen[0].logs == texts[0]);
    EXPECT_TRUE(shows(seen[0], "second line"));
    // The same text again: the very text held before, the same version, the
    // same screen.
    EXPECT_TRUE(seen[1].logs.same_as(seen[0].logs));
    EXPECT_EQ(seen[1].version, seen[0].version);
    EXPECT_EQ(seen[1].rows, seen[0].rows);
    // A line appended: the lines before it are the old text's.
    EXPECT_TRUE(seen[2].logs == texts[2]);
    EXPECT_EQ(seen[2].version, seen[1].version + 1);
    EXPECT_EQ(seen[2].kept, texts[1].size());
    EXPECT_TRUE(shows(seen[2], "third line"));
    // A change at the start: nothing is shared.
    EXPECT_TRUE(seen[3].logs == texts[3]);
    EXPECT_EQ(seen[3].kept, 0u);
    EXPECT_TRUE(shows(seen[3], "changed first"));
    EXPECT_FALSE(shows(seen[3], "first line"));
    // A failure: the service's words, as the status check words them for
    // every request; the same failure again changes nothing.
    const std::string failed = "Failed to load logs: " + api::status_error(500, kFailure, "Failed to get run logs", service.base_url()).message();
    EXPECT_TRUE(seen[4].logs == failed) << seen[4].logs;
    EXPECT_NE(failed.find("the run is gone"), std::string::npos);
    EXPECT_EQ(seen[5].version, seen[4].version);
    EXPECT_EQ(seen[5].rows, seen[4].rows);
}

}  // namespace
}  // namespace lmr::tui

// A long ID through the dashboard's own loop and a real connection: each
// request naming it holds its one body while under way, so what the service
// never answers must not be asked again and again as its refreshes come due.
#include <gtest/gtest.h>

#include "dashboard_loop.hpp"
#include "tui/activity_text.hpp"

namespace lmr::tui {
namespace {

using namespace testing;

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(LongIdLoop, ALoadThatNeverEndsIsAskedForOnceWhileItsRefreshesComeDue) {
    const std::string id(3 * kMiB, 'i');
    // The worker's health check, its sync status and its runs are held for
    // ever; its capabilities and secrets come at once.
    HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
        if (r.path == "/api/v3/workersListWorkers") {
            return HoldingHttpServer::json_reply(R"({"workers":[{"workerId":")" + id +
                                                 R"(","name":"n","spaceId":"s","createdAt":"c","updatedAt":"u"}]})");
        }
        if (r.path == "/api/v3/workersGetSyncStatus" || r.path == "/api/v3/workersListRunsForWorker") return std::nullopt;
        return detail_reply(r);
    });
    ScriptedDashboard dashboard;
    TuiApp& app = dashboard.app;
    const Instant start = dashboard.clock.now();
    bool focused = false;
    auto step = [&] {
        if (!focused) {
            // The only worker is selected as the list comes; its detail
            // pane takes the focus, so its refresh is due every 2 s.
            if (app.worker_details.empty() || std::holds_alternative<NotLoaded>(app.worker_details.begin()->second.capabilities)) return false;
            dashboard.term.type("\r");
            focused = true;
            return false;
        }
        if (!app.workers_screen().detail_focused) return false;
        // A minute, a tick a second: 12 health rounds and 30 detail
        // refreshes come due.
        if (dashboard.clock.now() - start >= std::chrono::seconds(60)) return true;
        dashboard.clock.advance(std::chrono::seconds(1));
        return false;
    };
    ASSERT_TRUE(dashboard.run(service.base_url(), step));
    EXPECT_FALSE(dashboard.gave_up);

    std::size_t statuses = 0;
    std::size_t runs = 0;
    for (const auto& r : service.received()) {
        if (r.path == "/api/v3/workersGetSyncStatus") ++statuses;
        if (r.path == "/api/v3/workersListRunsForWorker") ++runs;
        EXPECT_TRUE(r.path == "/api/v3/workersListWorkers" || r.body.find(id) != std::string::npos) << r.path << ": the whole ID";
    }
    // One health check and the detail's one status load; one runs load.
    EXPECT_EQ(statuses, 2u);
    EXPECT_EQ(runs, 1u);
    EXPECT_EQ(service.most_held(), 3u);
    ASSERT_FALSE(app.activity.empty());
    EXPECT_LE(app.activity.front().description.size(), 4 * kActivityDescriptionKept);
}

}  // namespace
}  // namespace lmr::tui

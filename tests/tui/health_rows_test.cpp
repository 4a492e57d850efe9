// The health each row of the workers list shows, read from the worker's
// sync status as it comes: the word the whole reply decoded gives, for
// replies small and large, healthy and not, well-formed and not; the checks
// take none of the memory of the bodies read in the background and make no
// file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "api/reply_room.hpp"
#include "dashboard_loop.hpp"
#include "records/sync.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tui/sync_health.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using lmr::testing::HoldingHttpServer;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = kKiB * kKiB;

std::string task(std::string_view status, bool disabled, std::string_view disabled_text = {}) {
    std::string flag = disabled_text.empty() ? (disabled ? "true" : "false") : std::string(disabled_text);
    return std::string(R"({"capabilityKey":"k","capabilityType":"sync","status":")") + std::string(status) +
           R"(","executing":false,"checks":[],"disabled":)" + flag +
           R"(,"schedule":null,"stats":{"consecutiveFailureCount":0,"recentRunDurationsMs":[],)"
           R"("totalUpsertsProcessed":0,"totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
           R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0}})";
}

// A sync status of `tasks`, `size` bytes long: an unknown member of filler
// comes first, and blanks after.
std::string status_of(const std::vector<std::string>& tasks, std::size_t size) {
    std::string body = R"({"note":")";
    body.append(size / 2, 'x');
    body += R"(","syncTasks":[)";
    for (std::size_t i = 0; i < tasks.size(); ++i) body += (i ? "," : "") + tasks[i];
    body += "]}";
    if (body.size() < size) body.resize(size, ' ');
    return body;
}

std::string reply_of(const std::string& body, bool close = false) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n" + body;
}

// The health the whole body decoded gives, as the dashboard read it before.
std::optional<std::string> decoded_whole(const std::string& body) {
    if (body.size() > platform::kHeldBodyLimit) return std::nullopt;
    auto reply = records::read<records::GetSyncStatusResponse>(body);
    if (!reply) return std::nullopt;
    return summarize_sync_health(reply->sync_tasks);
}

TEST(HealthRows, EachRowShowsWhatTheWholeReplyGives) {
    lmr::testing::TempDir temp;
    lmr::testing::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
    struct Case {
        const char* name;
        std::vector<std::string> tasks;
        std::optional<std::string> health;
    };
    const Case cases[] = {
        {"healthy", {task("healthy", false)}, "healthy"},
        {"error", {task("healthy", false), task("error", false)}, "error"},
        {"warning", {task("warning", false), task("healthy", false)}, "warning"},
        {"paused", {task("paused", false)}, "paused"},
        {"healthy then paused", {task("healthy", false), task("paused", false)}, "healthy"},
        {"a disabled error beside a healthy task", {task("error", true), task("healthy", false)}, "healthy"},
        {"only a disabled error", {task("error", true)}, std::nullopt},
        {"a mistyped field", {task("healthy", false), task("error", false, R"("no")")}, std::nullopt},
        {"an unknown status word", {task("rebuilding", false)}, "rebuilding"},
    };
    // Each worker's reply, and the health its row must show.
    std::vector<std::pair<std::string, std::optional<std::string>>> workers;
    std::vector<std::string> names;
    for (const std::size_t size : {2 * kKiB, 20 * kMiB}) {
        for (const auto& c : cases) {
            const std::string body = status_of(c.tasks, size);
            ASSERT_EQ(decoded_whole(body), c.health) << c.name << ": the case says what the whole reply gives";
            workers.emplace_back(reply_of(body), c.health);
            names.push_back(std::string(c.name) + (size > kMiB ? ", 20 MiB" : ", 2 KiB"));
        }
    }
    // Past the limit of a body held whole: no health.
    workers.emplace_back(reply_of(status_of({task("healthy", false)}, 65 * kMiB)), std::nullopt);
    names.emplace_back("65 MiB");
    // Cut short: the service closes half-way.
    {
        std::string reply = reply_of(status_of({task("healthy", false)}, 4 * kKiB), true);
        reply.resize(reply.size() - 2 * kKiB);
        workers.emplace_back(std::move(reply), std::nullopt);
        names.emplace_back("cut short");
    }
    const int count = static_cast<int>(workers.size());
    HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
        if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(count));
        if (r.path == "/api/v3/workersGetSyncStatus") {
            // The selected worker's details load its status too, read whole.
            return workers[std::stoul(worker_of(r.body).substr(1))].first;
        }
        return detail_reply(r);
    });
    api::background_room().forget_most_held();
    ScriptedDashboard dashboard;
    TuiApp& app = dashboard.app;
    auto all_checked = [&] {
        return app.workers.size() == workers.size() &&
               std::none_of(app.workers.begin(), app.workers.end(), [](const WorkerRow& row) { return row.health.kind == WorkerHealth::Kind::Pending; });
    };
    ASSERT_TRUE(dashboard.run(service.base_url(), all_checked));
    EXPECT_FALSE(dashboard.gave_up);
    ASSERT_EQ(app.workers.size(), workers.size());
    for (std::size_t i = 0; i < workers.size(); ++i) {
        const auto& expected = workers[i].second;
        EXPECT_EQ(app.workers[i].health, expected ? WorkerHealth::known(*expected) : WorkerHealth::absent()) << names[i];
    }
    // Only the first worker's own status load, read whole, took any.
    EXPECT_LE(api::background_room().most_held(), 64 * kKiB) << "the checks held no body";
    EXPECT_EQ(api::background_room().files(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "no file made";
}

}  // namespace
}  // namespace lmr::tui

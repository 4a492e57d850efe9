// The dashboard's loop against a service whose replies are large: what the
// bodies read in the background hold in memory stays within the room's
// bound, the rest going on into files, while what the user asks for and the
// small health checks still come, and no reply waits on another.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "api/reply_room.hpp"
#include "tui/activity_text.hpp"
#include "dashboard_loop.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tui/runner.hpp"
#include "tui/usual_answer.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using lmr::testing::HoldingHttpServer;

constexpr std::size_t kMiB = std::size_t{1} << 20;
const std::string kStatusPath = "/api/v3/workersGetSyncStatus";
const std::string kCapabilitiesPath = "/api/v3/workersListCapabilities";

// A JSON reply of `size` bytes whose head announces them (or not): `json`
// padded with spaces.
struct LargeReply {
    LargeReply(std::string json, std::size_t size, bool announced = true) : body(std::move(json)) {
        body.resize(size, ' ');
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
               (announced ? "Content-Length: " + std::to_string(size) + "\r\n" : std::string("Connection: close\r\n")) + "\r\n";
    }
    std::string head;
    std::string body;
};

// The capabilities of `worker`, one whose key names it.
std::string capabilities_of(const std::string& worker) { return R"({"capabilities":[{"_tag":"sync","key":"cap-)" + worker + R"("}]})"; }

// Each test starts with this thread's room empty and its most held
// forgotten, and the bodies' files in a directory of its own (TMPDIR), where
// none of them ever has a name.
class ReplyRoomLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(room.held(), 0u) << "left by a test before";
        ASSERT_EQ(room.files(), 0u) << "left by a test before";
        room.forget_most_held();
    }
    void TearDown() override {
        EXPECT_EQ(room.held(), 0u) << "all memory given back";
        EXPECT_EQ(room.files(), 0u) << "every file closed";
        EXPECT_EQ(room.on_disk(), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "nothing left on disk";
    }

    api::ReplyRoom& room = api::background_room();
    lmr::testing::TempDir temp;
    lmr::testing::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
};

bool healthy(const WorkerRow& row) { return row.health == WorkerHealth::known("healthy"); }

// The number of sync status loads the service received for each worker.
std::map<std::string, int> status_loads(const HoldingHttpServer& service) {
    std::map<std::string, int> loads;
    for (const auto& r : service.received()) {
        if (r.path == kStatusPath) ++loads[worker_of(r.body)];
    }
    return loads;
}

// Twenty workers whose every sync status (the health checks, and the status
// the first worker's details load) is a body of 14 MiB, of which the service
// sends all but the last byte: 294 MiB under way at once. Once every check
// is under way (the scripted clock moves so that those under way stall and
// the next go out) and the client has read all that was sent, the checks
// hold none of it, in memory or in files: they read their replies as they
// come. Only the first worker's own status load, read whole, holds its
// body. Then the last bytes go: every worker shows its health. With and
// without the length announced (then the close ends each body).
TEST_F(ReplyRoomLoop, ManyLargeHealthRepliesAtOnceAreHeldNowhere) {
    constexpr int kWorkers = 20;
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "lengths announced" : "no lengths");
        const LargeReply reply(sync_status_reply("healthy"), 14 * kMiB, announced);
        HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
            if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(kWorkers));
            return detail_reply(r);
        });
        room.forget_most_held();
        ScriptedDashboard dashboard;
        TuiApp& app = dashboard.app;
        enum class Phase { Spread, Settle, Rest };
        Phase phase = Phase::Spread;
        std::optional<std::uint64_t> held_settled;
        std::uint64_t files_settled = 0;
        auto step = [&] {
            if (app.workers.empty()) return false;
            service.start([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
                if (r.path != kStatusPath) return std::nullopt;
                return reply.head + reply.body.substr(0, reply.body.size() - 1);
            });
            switch (phase) {
                case Phase::Spread:
                    // Every place is taken by a check that will not end: they
                    // stall, and the next ones go out.
                    if (status_loads(service).size() < static_cast<std::size_t>(kWorkers)) {
                        if (service.held() >= kRequestsAtOnce) dashboard.clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UsualAnswer::kFloor));
                        return false;
                    }
                    phase = Phase::Settle;
                    return false;
                case Phase::Settle:
                    if (service.held() != kWorkers + 1 || !service.all_taken()) return false;
                    held_settled = room.held();
                    files_settled = room.files();
                    service.release([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
                        if (r.path != kStatusPath) return std::nullopt;
                        return reply.body.substr(reply.body.size() - 1);
                    }, announced ? HoldingHttpServer::Then::End : HoldingHttpServer::Then::Close);
                    phase = Phase::Rest;
                    return false;
                case Phase::Rest: return std::all_of(app.workers.begin(), app.workers.end(), healthy);
            }
            return false;
        };
        ASSERT_TRUE(dashboard.run(service.base_url(), step));
        EXPECT_FALSE(dashboard.gave_up);
        ASSERT_TRUE(held_settled) << "the client never settled";
        // The first worker's own load, as it grows: its block, and while it
        // moves into the next (unannounced, doubling) the one before; and
        // the small replies.
        constexpr std::uint64_t kOneBody = 16 * kMiB + 8 * kMiB + kMiB;
        EXPECT_LE(*held_settled, kOneBody) << "held in memory once every body had come as far as it was sent: the user's load alone";
        EXPECT_EQ(files_settled, 0u) << "no check's body went into a file";
        EXPECT_LE(room.most_held(), kOneBody) << "held at the most";
        EXPECT_TRUE(std::all_of(app.workers.begin(), app.workers.end(), healthy)) << "every worker's health came";
        EXPECT_EQ(room.held(), 0u) << "all given back";
        EXPECT_EQ(room.files(), 0u) << "every file closed";
    }
}

// Eight health checks send 9 MiB of a 16 MiB body and stall; four more
// trickle 16 MiB of a 40 MiB body in 1 MiB pieces; the other twelve workers'
// checks are small. The checks read their bodies as they come. Then
// Down selects w1 and w2, whose capabilities are a 20 MiB body sent at once:
// it is shown while the scripted clock has not moved, and Down shows w3's at
// once after it. Two health rounds later, each small worker has been checked
// in each round and shows its health, and `q` ends the dashboard with the
// stalled checks still held.
TEST_F(ReplyRoomLoop, KeysAndSmallChecksGoOnWhileLargeChecksStallAndTrickle) {
    constexpr int kWorkers = 24;
    constexpr std::size_t kTrickledAtMost = 16 * kMiB;
    auto stalled = [](const std::string& w) { return std::stoi(w.substr(1)) >= 16; };
    auto trickled = [](const std::string& w) { const int i = std::stoi(w.substr(1)); return i >= 12 && i < 16; };
    const LargeReply stalled_reply(sync_status_reply("healthy"), 16 * kMiB);
    const LargeReply trickled_reply(sync_status_reply("healthy"), 40 * kMiB);
    const LargeReply capabilities(R"({"capabilities":[{"_tag":"sync","key":"cap-w2"}]})", 20 * kMiB);
    HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
        if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(kWorkers));
        if (r.path == "/api/v3/workersListCapabilities" && worker_of(r.body) == "w2") return capabilities.head + capabilities.body;
        if (r.path != kStatusPath) return detail_reply(r);
        const std::string w = worker_of(r.body);
        if (stalled(w) || trickled(w)) return std::nullopt;
        return HoldingHttpServer::json_reply(sync_status_reply("healthy"));
    });
    ScriptedDashboard dashboard;
    TuiApp& app = dashboard.app;
    std::map<std::string, std::size_t> trickle_sent;
    auto send_more = [&] {
        service.start([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
            const std::string w = worker_of(r.body);
            if (stalled(w)) return stalled_reply.head + stalled_reply.body.substr(0, 9 * kMiB);
            trickle_sent[w] = kMiB;
            return trickled_reply.head + trickled_reply.body.substr(0, kMiB);
        });
        service.release([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
            const std::string w = worker_of(r.body);
            if (!trickled(w) || !trickle_sent.contains(w) || trickle_sent[w] >= kTrickledAtMost) return std::nullopt;
            const std::size_t at = std::exchange(trickle_sent[w], trickle_sent[w] + kMiB);
            return trickled_reply.body.substr(at, kMiB);
        }, HoldingHttpServer::Then::More);
    };
    auto small_checked = [&](int rounds) {
        const auto loads = status_loads(service);
        for (int i = 0; i < 12; ++i) {
            // The details of the workers selected (w0 to w3) load their status too.
            auto it = loads.find("w" + std::to_string(i));
            if (it == loads.end() || it->second < rounds + (i <= 3 ? 1 : 0)) return false;
        }
        return std::all_of(app.workers.begin(), app.workers.begin() + 12, healthy);
    };
    enum class Phase { Spread, Settle, Keys, NextKey, Rounds };
    Phase phase = Phase::Spread;
    KeyAnswer large{"w2"};
    KeyAnswer next{"w3"};
    int rounds = 1;
    bool held_at_quit = false;
    auto step = [&] {
        if (app.workers.empty()) return false;
        send_more();
        switch (phase) {
            case Phase::Spread:
                if (status_loads(service).size() < static_cast<std::size_t>(kWorkers)) {
                    if (service.held() >= kRequestsAtOnce - 1) dashboard.clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UsualAnswer::kFloor));
                    return false;
                }
                phase = Phase::Settle;
                return false;
            case Phase::Settle: {
                const bool trickles_out = std::all_of(trickle_sent.begin(), trickle_sent.end(), [&](const auto& t) { return t.second >= kTrickledAtMost; });
                if (trickle_sent.size() != 4 || !trickles_out || !service.all_taken()) return false;
                large.pressed_at = dashboard.clock.now();
                dashboard.term.type("jj");
                phase = Phase::Keys;
                return false;
            }
            case Phase::Keys:
                if (!large.take(app, dashboard.term.area)) return false;
                next.pressed_at = dashboard.clock.now();
                dashboard.term.type("j");
                phase = Phase::NextKey;
                return false;
            case Phase::NextKey:
                if (!next.take(app, dashboard.term.area)) return false;
                phase = Phase::Rounds;
                return false;
            case Phase::Rounds:
                if (!small_checked(rounds)) return false;
                if (rounds < 3) {
                    ++rounds;
                    dashboard.clock.advance(std::chrono::seconds(5));
                    return false;
                }
                held_at_quit = service.held() == 12;
                return true;
        }
        return false;
    };
    ASSERT_TRUE(dashboard.run(service.base_url(), step));

    EXPECT_FALSE(dashboard.gave_up);
    large.expect_shown_at_once();
    next.expect_shown_at_once();
    EXPECT_EQ(rounds, 3) << "the small workers were checked round after round";
    EXPECT_TRUE(small_checked(3));
    EXPECT_TRUE(held_at_quit) << "q ends the dashboard with the large checks still under way";
    EXPECT_LE(room.most_held(), api::ReplyRoom::kLimit);
}

// A body that stalls while it holds memory holds up no other. w1's
// capabilities and runs announce 60 MiB, send 20 MiB and stall (one of them
// holds nearly all the memory there is, the other goes on into a file);
// w7's health check sends 5 MiB of 60 MiB and stalls. Down then selects w2, whose capabilities are 30 MiB sent
// at once: shown with the scripted clock unmoved. w8's and w9's health
// replies of 20 MiB land all the same, while w7's stalls on.
TEST_F(ReplyRoomLoop, AStalledBodyHoldsUpNoOther) {
    constexpr int kWorkers = 12;
    const LargeReply w1_load(capabilities_of("w1"), 60 * kMiB);
    const LargeReply w2_capabilities(capabilities_of("w2"), 30 * kMiB);
    const LargeReply w7_status(sync_status_reply("healthy"), 60 * kMiB);
    const LargeReply large_status(sync_status_reply("healthy"), 20 * kMiB);
    auto stalls = [](const HoldingHttpServer::Request& r) {
        const std::string w = worker_of(r.body);
        return (w == "w1" && (r.path == kCapabilitiesPath || r.path == "/api/v3/workersListRunsForWorker")) ||
               (w == "w7" && r.path == kStatusPath);
    };
    HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
        if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(kWorkers));
        if (stalls(r)) return std::nullopt;
        const std::string w = worker_of(r.body);
        if (r.path == kCapabilitiesPath && w == "w2") return w2_capabilities.head + w2_capabilities.body;
        if (r.path == kStatusPath && (w == "w8" || w == "w9")) return large_status.head + large_status.body;
        if (r.path == kStatusPath) return HoldingHttpServer::json_reply(sync_status_reply("healthy"));
        return detail_reply(r);
    });
    ScriptedDashboard dashboard;
    TuiApp& app = dashboard.app;
    auto row_of = [&](const std::string& w) {
        return std::find_if(app.workers.begin(), app.workers.end(), [&](const WorkerRow& row) { return row.worker->worker_id == w; });
    };
    enum class Phase { First, Stall, Next, Health };
    Phase phase = Phase::First;
    KeyAnswer next{"w2"};
    std::uint64_t files_while_stalled = 0;
    bool w7_unknown_at_quit = false;
    auto step = [&] {
        if (app.workers.empty()) return false;
        service.start([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
            if (worker_of(r.body) == "w7") return w7_status.head + w7_status.body.substr(0, 5 * kMiB);
            return w1_load.head + w1_load.body.substr(0, 20 * kMiB);
        });
        switch (phase) {
            case Phase::First:
                if (!capabilities_in(app, "w0")) return false;
                dashboard.term.type("j");
                phase = Phase::Stall;
                return false;
            case Phase::Stall:
                // w1's two loads and w7's check are under way, all they sent taken.
                if (service.held() != 3 || !service.all_taken()) return false;
                files_while_stalled = room.files();
                next.pressed_at = dashboard.clock.now();
                dashboard.term.type("j");
                phase = Phase::Next;
                return false;
            case Phase::Next:
                if (!next.take(app, dashboard.term.area)) return false;
                phase = Phase::Health;
                return false;
            case Phase::Health:
                if (!healthy(*row_of("w8")) || !healthy(*row_of("w9"))) return false;
                w7_unknown_at_quit = row_of("w7")->health.kind != WorkerHealth::Kind::Known && service.held() == 3;
                return true;
        }
        return false;
    };
    ASSERT_TRUE(dashboard.run(service.base_url(), step));

    EXPECT_FALSE(dashboard.gave_up);
    EXPECT_EQ(files_while_stalled, 1u) << "the stalled load memory could not hold is in a file, and no check's body";
    next.expect_shown_at_once();
    EXPECT_TRUE(w7_unknown_at_quit) << "w8's and w9's health came while w7's stalled";
    EXPECT_LE(room.most_held(), api::ReplyRoom::kLimit);
}

// The file-size limit of this process, lowered for one scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t soft) {
        if (::getrlimit(RLIMIT_FSIZE, &before_) != 0 || (before_.rlim_max != RLIM_INFINITY && before_.rlim_max < soft)) return;
        rlimit lowered = before_;
        lowered.rlim_cur = soft;
        set_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        if (set_) ::setrlimit(RLIMIT_FSIZE, &before_);
    }
    bool set() const { return set_; }

private:
    rlimit before_{};
    bool set_ = false;
};

// A body whose file fails fails alone, and says why. Others hold all the
// memory a large body could take, so w1's 4 MiB capabilities go to a file,
// which fails by case: under a file-size limit of 1 MiB (the dashboard
// ignores SIGXFSZ, so the write fails rather than the signal ending it), or
// with TMPDIR absent. The failure names the step, the directory and the
// machine's reason; w2's capabilities, small, come at once after it.
TEST_F(ReplyRoomLoop, ABodyWhoseFileFailsFailsAloneAndNamesWhy) {
    struct Case {
        const char* name;
        bool file_size_limit;
        std::string why;
    };
    const std::string absent = (temp.path() / "absent").string();
    const Case cases[] = {
        {"a file-size limit", true, "File too large (os error 27) writing its temporary file in " + temp.path().string()},
        {"TMPDIR absent", false, "No such file or directory (os error 2) making its temporary file in " + absent},
    };
    const LargeReply w1_capabilities(capabilities_of("w1"), 4 * kMiB);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
            if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(3));
            if (r.path == kCapabilitiesPath && worker_of(r.body) == "w1") return w1_capabilities.head + w1_capabilities.body;
            if (r.path == kStatusPath) return HoldingHttpServer::json_reply(sync_status_reply("healthy"));
            return detail_reply(r);
        });
        auto others = room.take(api::RoomWant{1, 0, api::ReplyRoom::kLargePool});
        ASSERT_TRUE(others);
        std::optional<lmr::testing::ScopedEnv> no_directory;
        if (!c.file_size_limit) no_directory.emplace("TMPDIR", absent);
        std::optional<FileSizeLimit> limit;
        if (c.file_size_limit) {
            limit.emplace(kMiB);
            if (!limit->set()) GTEST_SKIP() << "the file-size limit cannot be lowered here";
        }
        ScriptedDashboard dashboard;
        TuiApp& app = dashboard.app;
        KeyAnswer next{"w2"};
        std::optional<std::vector<std::string>> failed_screen;
        bool pressed = false;
        auto step = [&] {
            if (!failed_screen) {
                if (!capabilities_in(app, "w0")) return false;
                if (!std::exchange(pressed, true)) dashboard.term.type("j");
                const auto w1 = app.worker_details.find("w1");
                if (w1 == app.worker_details.end() || !std::holds_alternative<Failed>(w1->second.capabilities)) return false;
                failed_screen = drawn_rows(app, dashboard.term.area);
                next.pressed_at = dashboard.clock.now();
                dashboard.term.type("j");
                return false;
            }
            return next.take(app, dashboard.term.area);
        };
        ASSERT_TRUE(dashboard.run(service.base_url(), step));
        limit.reset();
        room.give_back(others->charge);

        EXPECT_FALSE(dashboard.gave_up);
        const auto* failed = std::get_if<Failed>(&app.worker_details.at("w1").capabilities);
        ASSERT_NE(failed, nullptr) << "w1's capabilities failed";
        // The machine's words come first: a line cut to its width keeps them.
        const std::string message = std::string("Failed to read list capabilities response: ") + c.why;
        const std::string reason = c.why.substr(0, c.why.find(')') + 1);
        EXPECT_TRUE(failed->text.starts_with("Failed to load capabilities: Failed to read list capabilities response: " + reason)) << failed->text;
        ASSERT_TRUE(failed_screen);
        EXPECT_TRUE(shows(*failed_screen, reason)) << "on screen";
        const auto entry = std::find_if(app.activity.begin(), app.activity.end(),
                                        [](const ActivityEntry& e) { return e.description == "Load capabilities (w1)"; });
        ASSERT_NE(entry, app.activity.end());
        // The log keeps of the message what its error line shows: the step
        // and the machine's words, which come first.
        EXPECT_EQ(entry->error, kept_activity_error(message));
        next.expect_shown_at_once();
    }
}

}  // namespace
}  // namespace lmr::tui

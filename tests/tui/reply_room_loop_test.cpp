// The dashboard's loop against a service whose replies are large: what the
// bodies read in the background hold together stays within the room's bound,
// while what the user asks for and the small health checks still come.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "api/reply_room.hpp"
#include "dashboard_loop.hpp"
#include "tui/runner.hpp"
#include "tui/usual_answer.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using lmr::testing::HoldingHttpServer;

constexpr std::size_t kMiB = std::size_t{1} << 20;
const std::string kStatusPath = "/api/v3/workersGetSyncStatus";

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

// This thread's room, empty, its most held forgotten.
api::ReplyRoom& empty_room() {
    api::ReplyRoom& room = api::background_room();
    EXPECT_EQ(room.held(), 0u) << "left by a test before";
    room.forget_most_held();
    return room;
}

bool healthy(const WorkerRow& row) { return row.health == WorkerHealth::known("healthy"); }

// The number of sync status loads the service received for each worker.
std::map<std::string, int> status_loads(const HoldingHttpServer& service) {
    std::map<std::string, int> loads;
    for (const auto& r : service.received()) {
        if (r.path == kStatusPath) ++loads[worker_of(r.body)];
    }
    return loads;
}

// The client has read all that was sent, but for the bodies that wait for
// room: each of those has unread bytes, so the connections not taken are
// exactly they.
bool settled(const HoldingHttpServer& service) {
    return service.connections() - service.connections_taken() == api::background_room().waiting();
}

// Twenty workers whose every sync status (the health checks, and the status
// the first worker's details load) is a body of 14 MiB, of which the service
// sends all but the last byte: read as it comes, that is 294 MiB held at
// once. Once every check is under way (the scripted clock moves so that
// those under way stall and the next go out) and the client has read what
// it may, the bodies hold no more than the room's bound, the others waiting
// for room. Then the last bytes go: every worker shows its health, as the
// bodies are taken one after another, never past the bound. With and
// without the length announced (then the close ends each body).
TEST(ReplyRoomLoop, ManyLargeRepliesAtOnceNeverHoldMoreThanTheBound) {
    constexpr int kWorkers = 20;
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "lengths announced" : "no lengths");
        const LargeReply reply(sync_status_reply("healthy"), 14 * kMiB, announced);
        HoldingHttpServer service([&](const HoldingHttpServer::Request& r) -> std::optional<std::string> {
            if (r.path == "/api/v3/workersListWorkers") return HoldingHttpServer::json_reply(workers_list(kWorkers));
            return detail_reply(r);
        });
        api::ReplyRoom& room = empty_room();
        ScriptedDashboard dashboard;
        TuiApp& app = dashboard.app;
        enum class Phase { Spread, Settle, Rest };
        Phase phase = Phase::Spread;
        std::optional<std::uint64_t> held_settled;
        std::size_t waiting_settled = 0;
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
                    if (service.held() != kWorkers + 1 || !settled(service)) return false;
                    held_settled = room.held();
                    waiting_settled = room.waiting();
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
        EXPECT_LE(*held_settled, api::ReplyRoom::kLimit) << "held once every body had come as far as it may";
        EXPECT_GT(waiting_settled, 0u) << "bodies waited for room";
        EXPECT_LE(room.most_held(), api::ReplyRoom::kLimit) << "held at the most";
        EXPECT_TRUE(std::all_of(app.workers.begin(), app.workers.end(), healthy)) << "every worker's health came";
        EXPECT_EQ(room.held(), 0u) << "all given back";
    }
}

// Eight health checks send 9 MiB of a 16 MiB body and stall; four more
// trickle 16 MiB of a 40 MiB body in 1 MiB pieces; the other twelve workers'
// checks are small. The checks' large bodies take what room they may and wait. Then
// Down selects w1 and w2, whose capabilities are a 20 MiB body sent at once:
// it is shown while the scripted clock has not moved, and Down shows w3's at
// once after it. Two health rounds later, each small worker has been checked
// in each round and shows its health, and `q` ends the dashboard with the
// stalled checks still held.
TEST(ReplyRoomLoop, KeysAndSmallChecksGoOnWhileLargeChecksHoldTheirRoom) {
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
    api::ReplyRoom& room = empty_room();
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
                if (trickle_sent.size() != 4 || !trickles_out || !settled(service) || room.waiting() == 0) return false;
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
    EXPECT_EQ(room.held(), 0u) << "all given back";
}

}  // namespace
}  // namespace lmr::tui

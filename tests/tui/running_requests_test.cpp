#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "app_fixture.hpp"
#include "tui/running_requests.hpp"

namespace lmr::tui {
namespace {

using testing::FakeClock;

// How many stalled health checks may keep their connections, beyond the
// places, where a test does not count them.
constexpr std::size_t kStalledKept = 64;

// Tasks whose sending and finishing the test scripts: a task starts on its
// first poll and finishes on the first poll after the test lets it.
struct Board {
    std::vector<int> started;  // in the order the tasks were first polled
    std::set<int> sending;
    std::set<int> may_finish;
    std::set<int> end_on_first_poll;
    std::size_t most_sending = 0;
    int polls = 0;
    // The tasks that are health checks, and the most of them sending at once.
    std::set<int> health;
    std::size_t most_health_sending = 0;
    // The most requests under way as a health check started.
    std::size_t most_under_way_as_a_check_starts = 0;

    std::size_t health_sending() const {
        return static_cast<std::size_t>(std::count_if(sending.begin(), sending.end(), [&](int id) { return health.contains(id); }));
    }
};

class ScriptedTask : public RequestTask {
public:
    ScriptedTask(Board& board, int id) : board_(board), id_(id) {}

    std::optional<CompletedRequest> poll() override {
        ++board_.polls;
        if (!started_) {
            started_ = true;
            board_.started.push_back(id_);
            if (board_.health.contains(id_)) {
                board_.most_under_way_as_a_check_starts = std::max(board_.most_under_way_as_a_check_starts, board_.sending.size());
            }
            if (board_.end_on_first_poll.contains(id_)) return done();
            board_.sending.insert(id_);
            board_.most_sending = std::max(board_.most_sending, board_.sending.size());
            board_.most_health_sending = std::max(board_.most_health_sending, board_.health_sending());
        }
        if (!board_.may_finish.contains(id_)) return std::nullopt;
        board_.sending.erase(id_);
        return done();
    }

private:
    CompletedRequest done() const {
        const SharedText worker("w" + std::to_string(id_));
        return CompletedRequest{TuiRequestKey{TuiRequestKey::Kind::SyncHealth, worker, {}, {}},
                                FetchResult{FetchResult::SyncHealth{worker, static_cast<std::uint64_t>(id_), std::nullopt}}, std::nullopt,
                                Duration{}, "GET"};
    }

    Board& board_;
    int id_;
    bool started_ = false;
};

int id_of(const CompletedRequest& c) { return static_cast<int>(std::get<FetchResult::SyncHealth>(c.result.v).row); }

// Adds task `id`: a health check when the board says so, else a request of
// the user's.
void add(RunningRequests& running, Board& board, int id) {
    running.add(std::make_unique<ScriptedTask>(board, id), board.health.contains(id) ? RequestLane::Health : RequestLane::User);
}

// Lets task `id` finish and takes the next finished request: that one.
void finish(RunningRequests& running, Board& board, int id) {
    board.may_finish.insert(id);
    auto done = running.next_finished();
    ASSERT_TRUE(done);
    EXPECT_EQ(id_of(*done), id);
}

TEST(RunningRequests, AFewSendAtOnceAndTheOthersStartInTurnAsSlotsFree) {
    Board board;
    board.health = {0, 1, 2, 3, 4, 5};
    FakeClock clock;
    RunningRequests running(4, kStalledKept, clock);
    for (int i = 0; i < 6; ++i) add(running, board, i);
    EXPECT_EQ(board.started, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(running.sending(), 3u);
    EXPECT_EQ(running.waiting(), 3u);
    EXPECT_EQ(running.next_finished(), std::nullopt);

    // The second one finishes first: its slot goes to the first waiting task.
    board.may_finish.insert(1);
    auto done = running.next_finished();
    ASSERT_TRUE(done);
    EXPECT_EQ(id_of(*done), 1);
    EXPECT_EQ(board.started, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(running.next_finished(), std::nullopt);

    // A request that cannot even be made ends on its first poll and is
    // handed back like the others; the next one takes its turn at once.
    board.end_on_first_poll = {4};
    board.may_finish.insert(0);
    EXPECT_EQ(id_of(*running.next_finished()), 0);
    EXPECT_EQ(id_of(*running.next_finished()), 4);
    EXPECT_EQ(board.started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(running.waiting(), 0u);
    EXPECT_EQ(board.most_sending, 3u);
}

// Of the requests that have finished, the user's are handed back first: a
// key's answer never waits behind health results that finished before it.
TEST(RunningRequests, TheUsersFinishedRequestsComeBeforeTheChecks) {
    Board board;
    board.health = {0, 1, 3};
    FakeClock clock;
    RunningRequests running(8, kStalledKept, clock);
    for (int i = 0; i < 5; ++i) add(running, board, i);
    board.may_finish = {0, 1, 2, 3, 4};
    std::vector<int> handed_back;
    while (auto done = running.next_finished()) handed_back.push_back(id_of(*done));
    EXPECT_EQ(handed_back, (std::vector<int>{2, 4, 0, 1, 3}));
}

TEST(RunningRequests, EveryOneOfThousandsIsHandedBackOnceWithoutScanningTheWaiting) {
    constexpr int kTasks = 5000;
    constexpr std::size_t kAtOnce = 8;
    Board board;
    FakeClock clock;
    RunningRequests running(kAtOnce, kStalledKept, clock);
    // A round of health checks queued at once; every tenth request is the
    // user's instead, asked for while the round goes on.
    for (int i = 0; i < kTasks; ++i) {
        if (i % 10 != 9) {
            board.health.insert(i);
            add(running, board, i);
        }
    }

    std::mt19937 random(7);
    std::vector<int> finished;
    int next_user = 9;
    while (static_cast<int>(finished.size()) < kTasks) {
        if (finished.size() % 10 == 0 && next_user < kTasks) {
            add(running, board, next_user);
            ASSERT_EQ(board.started.back(), next_user) << "the user's request starts at once";
            next_user += 10;
        }
        // One of the tasks under way finishes, chosen at random.
        ASSERT_FALSE(board.sending.empty());
        auto it = board.sending.begin();
        std::advance(it, static_cast<long>(random() % board.sending.size()));
        const int chosen = *it;
        board.may_finish.insert(chosen);
        const int polls_before = board.polls;
        const auto under_way = board.sending.size();
        auto done = running.next_finished();
        ASSERT_TRUE(done);
        ASSERT_EQ(id_of(*done), chosen);
        // Finding it polled those under way (and started the next one), not
        // the thousands waiting.
        ASSERT_LE(board.polls - polls_before, static_cast<int>(under_way) + 1);
        finished.push_back(chosen);
    }
    EXPECT_EQ(running.next_finished(), std::nullopt);
    EXPECT_EQ(board.most_health_sending, kAtOnce - 1) << "one slot is always the user's";
    EXPECT_LT(board.most_under_way_as_a_check_starts, kAtOnce) << "the user's requests count too";
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(std::adjacent_find(finished.begin(), finished.end()), finished.end()) << "each handed back once";
    // Each starts once; the waiting checks start in the order they came.
    std::vector<int> health_started, health_in_order;
    for (int id : board.started) {
        if (board.health.contains(id)) health_started.push_back(id);
    }
    for (int i = 0; i < kTasks; ++i) {
        if (board.health.contains(i)) health_in_order.push_back(i);
    }
    EXPECT_EQ(health_started, health_in_order);
    EXPECT_EQ(board.started.size(), static_cast<std::size_t>(kTasks));
}

// A health round fills every slot but one. What the user asks for meanwhile
// starts at once, however many slots are taken, and the checks still waiting
// start only once fewer than the slots are under way, never in the last one.
// A check under way is left to finish, and each check starts exactly once.
TEST(RunningRequests, TheUsersRequestsGoAheadOfWaitingHealthChecks) {
    Board board;
    FakeClock clock;
    RunningRequests running(4, kStalledKept, clock);
    for (int i = 0; i < 10; ++i) {
        board.health.insert(i);
        add(running, board, i);
    }
    EXPECT_EQ(board.started, (std::vector<int>{0, 1, 2})) << "the fourth slot is kept";
    EXPECT_EQ(running.waiting(), 7u);

    // Three of a key's requests start at once, beyond the slots.
    add(running, board, 100);
    add(running, board, 101);
    add(running, board, 102);
    EXPECT_EQ(board.started, (std::vector<int>{0, 1, 2, 100, 101, 102}));
    EXPECT_EQ(running.sending(), 6u);

    // No check starts while four or more are under way.
    finish(running, board, 0);
    finish(running, board, 100);
    EXPECT_EQ(board.started.size(), 6u);
    // Once fewer are, the checks go on, never in the kept slot.
    finish(running, board, 101);
    EXPECT_EQ(board.started.back(), 3);
    finish(running, board, 102);
    EXPECT_EQ(board.started.back(), 3) << "three checks send: the last slot stays free";
    EXPECT_EQ(running.sending(), 3u);

    for (int id = 1; id < 10; ++id) finish(running, board, id);
    EXPECT_EQ(running.next_finished(), std::nullopt);
    EXPECT_EQ(board.started, (std::vector<int>{0, 1, 2, 100, 101, 102, 3, 4, 5, 6, 7, 8, 9})) << "each check started once, in turn";
    EXPECT_EQ(board.most_health_sending, 3u);

    // With a single slot there is none to keep: a check still gets it.
    Board alone;
    alone.health = {0, 1};
    RunningRequests one(1, kStalledKept, clock);
    add(one, alone, 0);
    add(one, alone, 1);
    EXPECT_EQ(alone.started, (std::vector<int>{0}));
    finish(one, alone, 0);
    EXPECT_EQ(alone.started, (std::vector<int>{0, 1}));
}

// Requests that the service never answers, in either lane, beside checks
// that it answers at once. A key's request starts and ends at once however
// many have stalled; the checks wait only until the stalled requests have
// been under way far longer than usual, then every one of them goes out; a
// stalled request is never started again and is still handed back once it
// ends.
TEST(RunningRequests, RequestsThatNeverEndHoldUpNothingOnceTheyHaveWaitedFarLongerThanUsual) {
    for (const RequestLane stalled_lane : {RequestLane::User, RequestLane::Health}) {
        SCOPED_TRACE(stalled_lane == RequestLane::User ? "the user's requests stall" : "health checks stall");
        Board board;
        FakeClock clock;
        RunningRequests running(4, kStalledKept, clock);
        std::vector<int> stalled, checks;
        for (int id = 0; id < 12; ++id) stalled.push_back(id);
        for (int id = 100; id < 140; ++id) checks.push_back(id);
        if (stalled_lane == RequestLane::Health) board.health.insert(stalled.begin(), stalled.end());
        board.health.insert(checks.begin(), checks.end());
        board.may_finish.insert(checks.begin(), checks.end());
        for (int id : stalled) add(running, board, id);
        for (int id : checks) add(running, board, id);

        // A key's request meanwhile.
        board.may_finish.insert(500);
        add(running, board, 500);
        EXPECT_EQ(board.started.back(), 500);
        EXPECT_EQ(id_of(*running.next_finished()), 500);

        std::vector<int> handed_back;
        auto drain = [&] {
            while (auto done = running.next_finished()) handed_back.push_back(id_of(*done));
        };
        // Under way for less than the stall limit, the stalled requests hold
        // their places.
        clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UsualAnswer::kFloor) - std::chrono::milliseconds(1));
        drain();
        EXPECT_TRUE(handed_back.empty()) << "no check has started";
        // Each time the latest have waited that long, the next checks go out.
        for (int step = 0; step < 12 && handed_back.size() < checks.size(); ++step) {
            clock.advance(std::chrono::milliseconds(1));
            drain();
            clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UsualAnswer::kFloor));
        }
        std::sort(handed_back.begin(), handed_back.end());
        EXPECT_EQ(handed_back, checks) << "every answered check, once";
        EXPECT_EQ(running.waiting(), 0u);
        for (int id : stalled) EXPECT_EQ(std::count(board.started.begin(), board.started.end(), id), 1) << id;

        // The service acts at last: each stalled request is handed back, once.
        board.may_finish.insert(stalled.begin(), stalled.end());
        handed_back.clear();
        drain();
        std::sort(handed_back.begin(), handed_back.end());
        EXPECT_EQ(handed_back, stalled);
        EXPECT_EQ(running.sending(), 0u);
    }
}

// Health checks the service never answers, far more of them than may stay
// under way, beside requests of the user's that it never answers either.
// Once the checks under way have stalled, more go out only while fewer than
// the places plus the stalled share are under way; each that ends lets
// exactly the next waiting one go, in turn. The user's requests start at
// once however many checks hang, and theirs take nothing from the checks.
TEST(RunningRequests, StalledHealthChecksKeepABoundedNumberOfConnections) {
    constexpr std::size_t kPlaces = 4;
    constexpr std::size_t kStalledChecks = 10;
    constexpr std::size_t kChecksAtMost = kPlaces - 1 + kStalledChecks;
    Board board;
    FakeClock clock;
    RunningRequests running(kPlaces, kStalledChecks, clock);
    for (int id = 0; id < 200; ++id) {
        board.health.insert(id);
        add(running, board, id);
    }
    for (int id = 1000; id < 1005; ++id) add(running, board, id);
    EXPECT_EQ(board.sending.size(), 8u) << "three checks, then the user's five";

    auto stall = [&](int times) {
        for (int i = 0; i < times; ++i) {
            clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UsualAnswer::kFloor));
            EXPECT_EQ(running.next_finished(), std::nullopt);
        }
    };
    stall(20);
    EXPECT_EQ(board.health_sending(), kChecksAtMost);
    EXPECT_EQ(board.most_health_sending, kChecksAtMost) << "never more";
    EXPECT_EQ(running.waiting(), 200 - kChecksAtMost);

    // A key's request starts and ends at once.
    board.may_finish.insert(500);
    add(running, board, 500);
    EXPECT_EQ(board.started.back(), 500);
    EXPECT_EQ(id_of(*running.next_finished()), 500);

    // A stalled check ends, then one still holding its place: each lets the
    // next waiting check go, and only that one.
    finish(running, board, 4);
    EXPECT_EQ(board.started.back(), 13);
    finish(running, board, 13);
    EXPECT_EQ(board.started.back(), 14);
    EXPECT_EQ(board.health_sending(), kChecksAtMost);

    // The user's requests end at last: no check goes out in their place.
    board.may_finish.insert({1000, 1001, 1002, 1003, 1004});
    for (int i = 0; i < 5; ++i) EXPECT_GE(id_of(*running.next_finished()), 1000);
    EXPECT_EQ(running.next_finished(), std::nullopt);
    EXPECT_EQ(board.started.back(), 14);
    EXPECT_EQ(board.most_health_sending, kChecksAtMost);

    std::vector<int> checks_started;
    for (int id : board.started) {
        if (board.health.contains(id)) checks_started.push_back(id);
    }
    std::vector<int> in_turn(15);
    std::iota(in_turn.begin(), in_turn.end(), 0);
    EXPECT_EQ(checks_started, in_turn) << "each once, in the order they came";
}

// What counts as stalled follows how long the service's answers take, timed
// on the dashboard's clock: a service slow all along is waited for, a
// request far past even its answers is not.
TEST(RunningRequests, AStallIsFarLongerThanTheServicesUsualAnswer) {
    struct Case {
        const char* service;
        std::vector<std::chrono::milliseconds> answers;  // how long each answer took
        std::chrono::milliseconds stalls_after;
    };
    const std::vector<Case> cases{
        {"nothing answered yet", {}, std::chrono::milliseconds(2000)},
        {"fast", {std::chrono::milliseconds(50), std::chrono::milliseconds(70), std::chrono::milliseconds(60)}, std::chrono::milliseconds(2000)},
        {"slow", {std::chrono::seconds(3), std::chrono::seconds(3), std::chrono::seconds(3)}, std::chrono::seconds(12)},
        // One answer that took minutes (a stalled request failed at last)
        // does not make the usual answer slow.
        {"fast, one stall", {std::chrono::milliseconds(60), std::chrono::minutes(10), std::chrono::milliseconds(60)}, std::chrono::milliseconds(2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        Board board;
        FakeClock clock;
        RunningRequests running(2, kStalledKept, clock);
        // The service answers the user's requests, one after the other.
        int id = 0;
        for (auto took : c.answers) {
            add(running, board, id);
            clock.advance(took);
            finish(running, board, id);
            ++id;
        }
        // A check the service never answers holds the one place checks may
        // take; the next waits behind it until it has stalled.
        board.health = {10, 11};
        add(running, board, 10);
        add(running, board, 11);
        clock.advance(c.stalls_after - std::chrono::milliseconds(1));
        EXPECT_EQ(running.next_finished(), std::nullopt);
        EXPECT_EQ(board.started.back(), 10) << "not stalled yet";
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(running.next_finished(), std::nullopt);
        EXPECT_EQ(board.started.back(), 11) << "stalled";
    }
}

// The usual answer is the median of the latest answers, so that the newest
// replace the oldest.
TEST(UsualAnswer, FollowsTheLatestAnswers) {
    using std::chrono::milliseconds;
    UsualAnswer usual;
    EXPECT_EQ(usual.stall_after(), UsualAnswer::kFloor);
    for (int i = 0; i < 32; ++i) usual.add(milliseconds(1000));
    EXPECT_EQ(usual.stall_after(), milliseconds(4000));
    for (int i = 0; i < 16; ++i) usual.add(milliseconds(100));
    EXPECT_EQ(usual.stall_after(), milliseconds(4000)) << "half the latest are still slow";
    usual.add(milliseconds(100));
    EXPECT_EQ(usual.stall_after(), UsualAnswer::kFloor) << "most of the latest are fast";
}

}  // namespace
}  // namespace lmr::tui

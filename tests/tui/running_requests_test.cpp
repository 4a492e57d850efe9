#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tui/running_requests.hpp"

namespace lmr::tui {
namespace {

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
        const std::string worker = "w" + std::to_string(id_);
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
    RunningRequests running(3);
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

TEST(RunningRequests, EveryOneOfThousandsIsHandedBackOnceWithoutScanningTheWaiting) {
    constexpr int kTasks = 5000;
    constexpr std::size_t kAtOnce = 8;
    Board board;
    RunningRequests running(kAtOnce);
    // Every tenth request is the user's, the others health checks.
    for (int i = 0; i < kTasks; ++i) {
        if (i % 10 != 9) board.health.insert(i);
        add(running, board, i);
    }

    std::mt19937 random(7);
    std::vector<int> finished;
    while (static_cast<int>(finished.size()) < kTasks) {
        // One of the tasks under way finishes, chosen at random.
        ASSERT_FALSE(board.sending.empty());
        auto it = board.sending.begin();
        std::advance(it, static_cast<long>(random() % board.sending.size()));
        const int chosen = *it;
        board.may_finish.insert(chosen);
        const int polls_before = board.polls;
        auto done = running.next_finished();
        ASSERT_TRUE(done);
        ASSERT_EQ(id_of(*done), chosen);
        // Finding it polled the few under way (and started the next one),
        // not the thousands waiting.
        ASSERT_LE(board.polls - polls_before, static_cast<int>(kAtOnce) + 1);
        finished.push_back(chosen);
    }
    EXPECT_EQ(running.next_finished(), std::nullopt);
    EXPECT_EQ(board.most_sending, kAtOnce);
    EXPECT_EQ(board.most_health_sending, kAtOnce - 1) << "one slot is always the user's";
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(std::adjacent_find(finished.begin(), finished.end()), finished.end()) << "each handed back once";
    // Each starts once; within each lane, waiting tasks start in the order
    // they came.
    std::vector<int> health_started, user_started, health_in_order, user_in_order;
    for (int id : board.started) (board.health.contains(id) ? health_started : user_started).push_back(id);
    for (int i = 0; i < kTasks; ++i) (board.health.contains(i) ? health_in_order : user_in_order).push_back(i);
    EXPECT_EQ(health_started, health_in_order);
    EXPECT_EQ(user_started, user_in_order);
}

// A health round fills every slot but one; what the user asks for meanwhile
// takes that slot at once and the next ones that free, ahead of the checks
// still waiting. A check under way is left to finish, and each check starts
// exactly once.
TEST(RunningRequests, TheUsersRequestsGoAheadOfWaitingHealthChecks) {
    Board board;
    RunningRequests running(4);
    for (int i = 0; i < 10; ++i) {
        board.health.insert(i);
        add(running, board, i);
    }
    EXPECT_EQ(board.started, (std::vector<int>{0, 1, 2})) << "the fourth slot is kept";
    EXPECT_EQ(running.waiting(), 7u);

    // A key's request starts in the kept slot; two more wait for the next ones.
    add(running, board, 100);
    add(running, board, 101);
    add(running, board, 102);
    EXPECT_EQ(board.started, (std::vector<int>{0, 1, 2, 100}));
    EXPECT_EQ(running.sending(), 4u);

    // Slots freed by a check and by a user's request go to the user's.
    finish(running, board, 0);
    finish(running, board, 100);
    EXPECT_EQ(board.started, (std::vector<int>{0, 1, 2, 100, 101, 102}));
    // Once none of the user's waits, the checks go on, never in the kept slot.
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
    RunningRequests one(1);
    add(one, alone, 0);
    add(one, alone, 1);
    EXPECT_EQ(alone.started, (std::vector<int>{0}));
    finish(one, alone, 0);
    EXPECT_EQ(alone.started, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace lmr::tui

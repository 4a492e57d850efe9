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

TEST(RunningRequests, AFewSendAtOnceAndTheOthersStartInTurnAsSlotsFree) {
    Board board;
    RunningRequests running(3);
    for (int i = 0; i < 6; ++i) running.add(std::make_unique<ScriptedTask>(board, i));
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
    for (int i = 0; i < kTasks; ++i) running.add(std::make_unique<ScriptedTask>(board, i));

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
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(std::adjacent_find(finished.begin(), finished.end()), finished.end()) << "each handed back once";
    std::vector<int> in_order(kTasks);
    for (int i = 0; i < kTasks; ++i) in_order[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(board.started, in_order) << "waiting tasks start in the order they came";
}

}  // namespace
}  // namespace lmr::tui

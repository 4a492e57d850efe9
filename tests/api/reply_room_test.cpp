// The room of the bodies read in the background: what it grants, to whom,
// in what order, and that the sum never passes its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "api/reply_room.hpp"

namespace lmr::api {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = platform::kMiB;

struct FakeHolder : RoomHolder {
    explicit FakeHolder(RoomLane lane = RoomLane::Unattended) : lane(lane) {}
    RoomLane room_lane() const override { return lane; }
    void room_granted(const RoomGrant& grant) override { granted.push_back(grant); }

    RoomLane lane;
    std::vector<RoomGrant> granted;
};

// A body of `length` bytes announced, asking for its whole block.
RoomWant body_of(std::uint64_t length) { return RoomWant{1, 0, length}; }

TEST(ReplyRoom, BlocksGrowByTheAnnouncedLengthOrByDoubling) {
    struct Case {
        const char* name;
        RoomWant want;
        bool lead;
        std::uint64_t block;
    };
    const Case cases[] = {
        {"a length announced: all of it at once", {10, 0, 5 * kMiB}, false, 5 * kMiB},
        {"a small length", {10, 0, 700}, false, 700},
        {"no length, the first block", {10, 0, std::nullopt}, false, ReplyRoom::kFirstBlock},
        {"no length, twice the block it has", {40 * kKiB, 32 * kKiB, std::nullopt}, false, 64 * kKiB},
        {"no length, a piece larger than that", {200 * kKiB, 32 * kKiB, std::nullopt}, false, 200 * kKiB},
        {"no length, never past a lead's limit", {50 * kMiB, 40 * kMiB, std::nullopt}, false, ReplyRoom::kLeadLimit},
        {"no length, a lead takes its limit at once", {3 * kMiB, 2 * kMiB, std::nullopt}, true, ReplyRoom::kLeadLimit},
        {"a length, a lead takes only that", {3 * kMiB, 0, 9 * kMiB}, true, 9 * kMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplyRoom::block_for(c.want, c.lead), c.block);
    }
}

// Twenty checks and twenty loads each ask for a 20 MiB body at once: what
// is granted never passes the bound; those that find no room wait, and are
// granted in turn as the others are taken, until all have come.
TEST(ReplyRoom, TheBodiesTogetherNeverPassTheBound) {
    ReplyRoom room;
    std::deque<FakeHolder> holders;
    for (int i = 0; i < 40; ++i) holders.emplace_back(i % 2 ? RoomLane::Awaited : RoomLane::Unattended);
    enum class State { Waiting, Holding, Taken };
    std::vector<State> state(holders.size(), State::Waiting);
    std::vector<RoomCharge> charge(holders.size());
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (auto grant = room.take(holders[i], body_of(20 * kMiB))) {
            state[i] = State::Holding;
            charge[i] = grant->charge;
        }
        EXPECT_LE(room.held(), ReplyRoom::kLimit);
    }
    // None fits the shared pool: the checks' lead holds one, the loads'
    // two leads one each.
    EXPECT_EQ(std::count(state.begin(), state.end(), State::Holding), 3);
    EXPECT_EQ(room.waiting(), holders.size() - 3);

    for (int rounds = 0; std::count(state.begin(), state.end(), State::Taken) < 40 && rounds < 100; ++rounds) {
        auto holding = std::find(state.begin(), state.end(), State::Holding);
        ASSERT_NE(holding, state.end()) << "a body waits with nothing held to make room for it";
        const auto i = static_cast<std::size_t>(holding - state.begin());
        room.leave(holders[i]);
        room.give_back(charge[i]);
        state[i] = State::Taken;
        room.wake();
        for (std::size_t j = 0; j < holders.size(); ++j) {
            if (state[j] != State::Waiting || holders[j].granted.empty()) continue;
            state[j] = State::Holding;
            charge[j] = holders[j].granted.back().charge;
        }
        EXPECT_LE(room.held(), ReplyRoom::kLimit);
    }
    EXPECT_EQ(std::count(state.begin(), state.end(), State::Taken), 40);
    EXPECT_EQ(room.held(), 0u);
    EXPECT_LE(room.most_held(), ReplyRoom::kLimit);
}

// Large checks that never end fill what they may take; small bodies still
// come from the pool of their own, and a user's large load leads its lane.
TEST(ReplyRoom, SmallBodiesAndTheUsersLoadsComeWhileChecksHoldTheRest) {
    ReplyRoom room;
    std::deque<FakeHolder> checks(12);
    for (auto& check : checks) (void)room.take(check, body_of(9 * kMiB));
    EXPECT_GT(room.waiting(), 0u) << "the checks filled their part";

    std::deque<FakeHolder> small(60);
    for (auto& body : small) EXPECT_TRUE(room.take(body, body_of(ReplyRoom::kSmallEach))) << "a small check comes";

    FakeHolder load(RoomLane::Awaited);
    EXPECT_TRUE(room.take(load, body_of(9 * kMiB))) << "from the shared pool's other half";
    FakeHolder large_load(RoomLane::Awaited);
    auto lead = room.take(large_load, body_of(60 * kMiB));
    ASSERT_TRUE(lead) << "the user's lane leads";
    EXPECT_EQ(lead->charge.lead, 60 * kMiB);
    FakeHolder second(RoomLane::Awaited);
    EXPECT_TRUE(room.take(second, body_of(60 * kMiB))) << "the user's lane has a second lead";
    FakeHolder another(RoomLane::Awaited);
    EXPECT_FALSE(room.take(another, body_of(60 * kMiB))) << "and no third";
    EXPECT_LE(room.held(), ReplyRoom::kLimit);

    // The lead is taken: the next in line of its lane leads; no check does.
    room.leave(large_load);
    room.give_back(lead->charge);
    EXPECT_TRUE(another.granted.empty()) << "granted only once the room wakes";
    room.wake();
    ASSERT_EQ(another.granted.size(), 1u);
    EXPECT_EQ(another.granted[0].charge.lead, 60 * kMiB);
    for (const auto& check : checks) EXPECT_TRUE(check.granted.empty()) << "a check waits behind the checks";
}

// A body with no length grows block by block; the block it leaves stays
// charged until it is given back, and a lead never grows past its limit.
TEST(ReplyRoom, ABodyOfNoLengthGrowsAndLeads) {
    ReplyRoom room;
    FakeHolder filler(RoomLane::Unattended);
    ASSERT_TRUE(room.take(filler, body_of(ReplyRoom::kSharedPool / 2 + ReplyRoom::kSmallEach)));

    FakeHolder body(RoomLane::Unattended);
    std::optional<RoomCharge> block;
    std::uint64_t capacity = 0;
    std::uint64_t needed = 1;
    for (; needed <= 48 * kMiB; needed += 512 * kKiB) {
        if (needed <= capacity) continue;
        auto grant = room.take(body, RoomWant{needed, capacity, std::nullopt});
        ASSERT_TRUE(grant) << "the lane's lead grows to its limit, at " << needed;
        if (block) room.give_back(*block);
        block = grant->charge;
        capacity = grant->capacity;
    }
    EXPECT_EQ(capacity, ReplyRoom::kLeadLimit) << "the lead's one block";
    EXPECT_EQ(block->lead, ReplyRoom::kLeadLimit);
    EXPECT_EQ(room.held(), ReplyRoom::kSharedPool / 2 + ReplyRoom::kSmallEach + ReplyRoom::kLeadLimit);
    room.leave(body);
    room.give_back(*block);
    EXPECT_EQ(room.held(), ReplyRoom::kSharedPool / 2 + ReplyRoom::kSmallEach);
}

}  // namespace
}  // namespace lmr::api

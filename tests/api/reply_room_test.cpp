// The room of the bodies read in the background: what it grants in memory,
// that the sum never passes its bound, and that the usual small replies
// keep their memory whatever the large ones hold.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "api/reply_room.hpp"

namespace lmr::api {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = platform::kMiB;

// A body of `length` bytes announced, asking for its whole block.
RoomWant body_of(std::uint64_t length) { return RoomWant{1, 0, length}; }

TEST(ReplyRoom, BlocksGrowByTheAnnouncedLengthOrByDoubling) {
    struct Case {
        const char* name;
        RoomWant want;
        std::uint64_t block;
    };
    const Case cases[] = {
        {"a length announced: all of it at once", {10, 0, 5 * kMiB}, 5 * kMiB},
        {"a small length", {10, 0, 700}, 700},
        {"no length, the first block", {10, 0, std::nullopt}, ReplyRoom::kFirstBlock},
        {"no length, twice the block it has", {40 * kKiB, 32 * kKiB, std::nullopt}, 64 * kKiB},
        {"no length, a piece larger than that", {200 * kKiB, 32 * kKiB, std::nullopt}, 200 * kKiB},
        {"no length, never past a body held whole", {50 * kMiB, 40 * kMiB, std::nullopt}, platform::kHeldBodyLimit},
        {"a length shorter than what came: doubling", {3 * kMiB, 2 * kMiB, kMiB}, 4 * kMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplyRoom::block_for(c.want), c.block);
    }
}

// Forty bodies of 20 MiB ask at once: what memory grants never passes the
// bound, and the rest are refused at once (they go to files), never kept
// waiting. Taken in turn, each one's memory is granted again.
TEST(ReplyRoom, TheBodiesTogetherNeverPassTheBoundAndNoneWaits) {
    ReplyRoom room;
    std::vector<RoomCharge> held;
    int refused = 0;
    for (int i = 0; i < 40; ++i) {
        if (auto grant = room.take(body_of(20 * kMiB))) {
            held.push_back(grant->charge);
        } else {
            ++refused;
        }
        EXPECT_LE(room.held(), ReplyRoom::kLimit);
    }
    EXPECT_EQ(held.size(), 3u) << "three fit the large pool";
    EXPECT_EQ(refused, 37);

    room.give_back(held.back());
    held.pop_back();
    EXPECT_TRUE(room.take(body_of(20 * kMiB))) << "the memory given back is granted again";
    EXPECT_LE(room.most_held(), ReplyRoom::kLimit);
}

// Large bodies that never end hold all the large pool: small bodies still
// come from the pool of their own, a body of their own size at a time.
TEST(ReplyRoom, SmallBodiesKeepTheirMemoryWhileLargeOnesHoldTheRest) {
    ReplyRoom room;
    ASSERT_TRUE(room.take(body_of(ReplyRoom::kLargePool)));
    ASSERT_TRUE(room.take(body_of(2 * ReplyRoom::kSmallEach))) << "the last of the large pool";
    EXPECT_FALSE(room.take(body_of(ReplyRoom::kSmallEach + 1))) << "no large memory left";
    const auto small_bodies = ReplyRoom::kSmallPool / ReplyRoom::kSmallEach - 2;
    for (std::uint64_t i = 0; i < small_bodies; ++i) EXPECT_TRUE(room.take(body_of(ReplyRoom::kSmallEach))) << "small body " << i;
    EXPECT_FALSE(room.take(body_of(1))) << "the small pool is full too";
    EXPECT_EQ(room.held(), ReplyRoom::kLimit);
}

}  // namespace
}  // namespace lmr::api

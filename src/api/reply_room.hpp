// The room that the bodies read in the background share. Private to src/api.
//
// A caller that polls its replies (the dashboard) may have dozens under way
// at once, each held whole as it comes. One reply is bounded by the limit of
// a body held whole; their sum is bounded here, so that a slow or
// misbehaving service never decides how much of the machine a poller takes.
// A body grows by blocks, each granted before it is allocated; past the
// room's bound its transfer waits (its receive paused) until a block is
// granted, which happens as the bodies before it are taken.
//
// The room is cut so that what is needed goes on whatever the rest holds:
// - a body's first kSmallEach bytes come from a pool of their own, so the
//   usual small replies come while large ones fill the rest;
// - more comes from a shared pool, of which replies nobody waits for (the
//   periodic checks) take at most half;
// - once that is full, a few bodies of each lane at a time (the first that
//   waited) lead: each may grow to the limit of a body held whole, so a
//   large reply always moves on, and the ones a user waits for are never
//   held behind the checks' bytes. The user's lane has two leads, so that
//   the two large replies one key may ask for come together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/limits.hpp"

namespace lmr::api {

// Who waits for a reply: someone (a user's load), or nobody (a check).
enum class RoomLane : std::uint8_t { Awaited, Unattended };

// What one block of a body is charged to.
struct RoomCharge {
    RoomLane lane = RoomLane::Awaited;
    std::uint64_t small = 0;
    std::uint64_t shared = 0;
    std::uint64_t lead = 0;
    std::uint64_t total() const { return small + shared + lead; }
};

// A body that must grow: the bytes it must hold, the block it has, and the
// length its head announced, if any.
struct RoomWant {
    std::uint64_t needed = 0;
    std::uint64_t current = 0;
    std::optional<std::uint64_t> length;
};

// A block granted: the capacity to allocate and what it is charged to.
struct RoomGrant {
    std::uint64_t capacity = 0;
    RoomCharge charge;
};

// A body in the room (a transfer's).
class RoomHolder {
public:
    virtual RoomLane room_lane() const = 0;
    // A block it waited for is granted: it is the holder's to use or give back.
    virtual void room_granted(const RoomGrant& grant) = 0;

protected:
    ~RoomHolder() = default;
};

class ReplyRoom {
public:
    static constexpr std::uint64_t kKiB = 1024;
    static constexpr std::uint64_t kSmallEach = 128 * kKiB;
    static constexpr std::uint64_t kSmallPool = 16 * platform::kMiB;
    static constexpr std::uint64_t kSharedPool = 16 * platform::kMiB;
    // A lead holds one body, at most one held whole.
    static constexpr std::uint64_t kLeadLimit = platform::kHeldBodyLimit;
    // The leads of each lane, by RoomLane.
    static constexpr std::size_t kLeads[2] = {2, 1};
    // The most the bodies hold together.
    static constexpr std::uint64_t kLimit = kSmallPool + kSharedPool + (kLeads[0] + kLeads[1]) * kLeadLimit;

    // The capacity of the next block of a body: the announced length at
    // once, so a body whose length is known is never copied; else twice the
    // block it has (at least kFirstBlock), or the whole limit for a lead,
    // which then never grows again. Never more than a lead may hold.
    static std::uint64_t block_for(const RoomWant& want, bool lead);
    static constexpr std::uint64_t kFirstBlock = 16 * kKiB;

    ReplyRoom() = default;
    ReplyRoom(const ReplyRoom&) = delete;
    ReplyRoom& operator=(const ReplyRoom&) = delete;

    // A block for `want` now; or nothing, and the holder waits in line until
    // wake() grants it one. The holder's old block stays charged until it
    // is given back, once its bytes are copied into the new one.
    std::optional<RoomGrant> take(RoomHolder& holder, const RoomWant& want);
    // Charges bytes a body held before it came into the room, whatever room
    // is left: they are there already.
    RoomCharge charge_held(std::uint64_t bytes);
    // A block freed.
    void give_back(const RoomCharge& charge);
    // The holder's body is gone or read by its reader: it no longer waits
    // or leads. Its blocks are given back apart.
    void leave(RoomHolder& holder);
    // Grants waiting holders what now fits, in the order they came, and
    // hands each its grant. Called where no transfer is inside libcurl (the
    // driver's turn): a block given back is granted again only then, once
    // the body it held has been used and freed by its taker.
    void wake();

    std::uint64_t held() const { return small_ + shared_[0] + shared_[1] + lead_held_[0] + lead_held_[1]; }
    std::uint64_t most_held() const { return most_held_; }
    void forget_most_held() { most_held_ = held(); }
    std::size_t waiting() const { return waiting_.size(); }

private:
    struct Waiting {
        RoomHolder* holder;
        RoomWant want;
    };

    std::optional<RoomGrant> admit(RoomHolder& holder, const RoomWant& want);
    void note_held();

    // Held from each pool; the shared pool and the leads by lane (RoomLane).
    std::uint64_t small_ = 0;
    std::uint64_t shared_[2] = {0, 0};
    std::uint64_t lead_held_[2] = {0, 0};
    std::uint64_t most_held_ = 0;
    std::vector<RoomHolder*> leads_[2];
    std::deque<Waiting> waiting_;
    bool wake_due_ = false;
};

// The room of this thread's transfers.
ReplyRoom& background_room();

}  // namespace lmr::api

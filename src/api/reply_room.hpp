// Where the bodies read in the background are held. Private to src/api.
//
// A caller that polls its replies (the dashboard) may have dozens under way
// at once, each held whole as it comes. One body is bounded by the limit of
// a body held whole; what they hold in memory together is bounded here, so
// that a slow or misbehaving service never decides how much memory a poller
// takes. A body grows in memory by blocks, each granted before it is
// allocated. A body that finds no room goes on into a temporary file of its
// own instead of waiting for room: waiting would let one reply that never
// ends hold up the others. The room counts those files too.
//
// The memory is cut in two, so that the usual small replies stay in memory
// (and cost no descriptor) whatever the large ones hold: a body's first
// kSmallEach bytes come from a pool of their own, the rest from a pool large
// enough for one body held whole.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/limits.hpp"

namespace lmr::api {

// What one block of a body is charged to.
struct RoomCharge {
    std::uint64_t small = 0;
    std::uint64_t large = 0;
    std::uint64_t total() const { return small + large; }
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

class ReplyRoom {
public:
    static constexpr std::uint64_t kKiB = 1024;
    static constexpr std::uint64_t kSmallEach = 128 * kKiB;
    static constexpr std::uint64_t kSmallPool = 16 * platform::kMiB;
    static constexpr std::uint64_t kLargePool = platform::kHeldBodyLimit;
    // The most the bodies hold in memory together.
    static constexpr std::uint64_t kLimit = kSmallPool + kLargePool;

    // The capacity of the next block of a body: the announced length at
    // once, so a body whose length is known is never copied; else twice the
    // block it has (at least kFirstBlock). Never more than a body held whole.
    static std::uint64_t block_for(const RoomWant& want);
    static constexpr std::uint64_t kFirstBlock = 16 * kKiB;

    ReplyRoom() = default;
    ReplyRoom(const ReplyRoom&) = delete;
    ReplyRoom& operator=(const ReplyRoom&) = delete;

    // A block for `want`, or nothing when it does not fit: the body goes to
    // a file. The body's old block stays charged until it is given back,
    // once its bytes are copied into the new one.
    std::optional<RoomGrant> take(const RoomWant& want);
    // Charges bytes a body held before it came into the room, whatever room
    // is left: they are there already.
    RoomCharge charge_held(std::uint64_t bytes);
    // A block freed.
    void give_back(const RoomCharge& charge);

    // A body's file: opened, grown by `bytes`, closed with `bytes` in it.
    void file_opened();
    void file_grew(std::uint64_t bytes);
    void file_closed(std::uint64_t bytes);

    std::uint64_t held() const { return small_ + large_; }
    std::uint64_t most_held() const { return most_held_; }
    void forget_most_held() { most_held_ = held(); }
    // Bodies in files now, and what those hold.
    std::uint64_t files() const { return files_; }
    std::uint64_t on_disk() const { return on_disk_; }

private:
    void note_held();

    std::uint64_t small_ = 0;
    std::uint64_t large_ = 0;
    std::uint64_t most_held_ = 0;
    std::uint64_t files_ = 0;
    std::uint64_t on_disk_ = 0;
};

// The room of this thread's transfers.
ReplyRoom& background_room();

}  // namespace lmr::api

/*
 * Keeps the accounts of what background bodies hold in memory and in files; it allocates nothing
 * itself. `take` and `charge_held` add to the two pools and return a charge, which must come back
 * through `give_back` exactly once, since the unsigned counters would wrap below zero.
 */
#include "api/reply_room.hpp"

#include <algorithm>

namespace lmr::api {

std::uint64_t ReplyRoom::block_for(const RoomWant& want) {
    if (want.length && *want.length >= want.needed) return std::min(*want.length, platform::kHeldBodyLimit);
    // Needing 20 KiB with a block of 16 KiB gives the largest of 20, 32 and 16: 32 KiB.
    return std::min(std::max({want.needed, 2 * want.current, kFirstBlock}), platform::kHeldBodyLimit);
}

std::optional<RoomGrant> ReplyRoom::take(const RoomWant& want) {
    const std::uint64_t capacity = block_for(want);
    const std::uint64_t small = std::min(capacity, kSmallEach);
    const std::uint64_t large = capacity - small;
    // Both pools are tested before either changes, so a refusal leaves nothing charged. A block of
    // 200 KiB asks 128 of the small pool and 72 of the large.
    if (small_ + small > kSmallPool || large_ + large > kLargePool) return std::nullopt;
    small_ += small;
    large_ += large;
    note_held();
    return RoomGrant{capacity, RoomCharge{small, large}};
}

RoomCharge ReplyRoom::charge_held(std::uint64_t bytes) {
    // Only a body that came before its reader polled: counted, never refused.
    large_ += bytes;
    note_held();
    return RoomCharge{0, bytes};
}

void ReplyRoom::give_back(const RoomCharge& charge) {
    small_ -= charge.small;
    large_ -= charge.large;
}

void ReplyRoom::file_opened() { ++files_; }

void ReplyRoom::file_grew(std::uint64_t bytes) { on_disk_ += bytes; }

void ReplyRoom::file_closed(std::uint64_t bytes) {
    --files_;
    on_disk_ -= bytes;
}

void ReplyRoom::note_held() { most_held_ = std::max(most_held_, held()); }

ReplyRoom& background_room() {
    // One room per thread, so the counters need no lock; a charge must go back on the thread that
    // took it.
    thread_local ReplyRoom room;
    return room;
}

}  // namespace lmr::api

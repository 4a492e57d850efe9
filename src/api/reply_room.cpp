#include "api/reply_room.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace lmr::api {

namespace {

std::size_t index(RoomLane lane) { return static_cast<std::size_t>(lane); }

}  // namespace

std::uint64_t ReplyRoom::block_for(const RoomWant& want, bool lead) {
    if (want.length && *want.length >= want.needed) return std::min(*want.length, kLeadLimit);
    if (lead) return kLeadLimit;
    return std::min(std::max({want.needed, 2 * want.current, kFirstBlock}), kLeadLimit);
}

std::optional<RoomGrant> ReplyRoom::admit(RoomHolder& holder, const RoomWant& want) {
    const RoomLane lane = holder.room_lane();
    const std::size_t i = index(lane);
    auto& leads = leads_[i];
    const bool leading = std::find(leads.begin(), leads.end(), &holder) != leads.end();
    auto as_lead = [&]() -> std::optional<RoomGrant> {
        const std::uint64_t capacity = block_for(want, true);
        if (lead_held_[i] + capacity > kLeads[i] * kLeadLimit) return std::nullopt;
        if (!leading) leads.push_back(&holder);
        lead_held_[i] += capacity;
        return RoomGrant{capacity, RoomCharge{lane, 0, 0, capacity}};
    };
    if (leading) return as_lead();
    const std::uint64_t capacity = block_for(want, false);
    const std::uint64_t small = std::min(capacity, kSmallEach);
    const std::uint64_t shared = capacity - small;
    // Nobody waits for a check: the checks leave half the shared pool to
    // the replies someone waits for.
    const std::uint64_t shared_room = lane == RoomLane::Unattended ? kSharedPool / 2 : kSharedPool;
    const bool fits = small_ + small <= kSmallPool && shared_[0] + shared_[1] + shared <= kSharedPool && shared_[i] + shared <= shared_room;
    if (fits) {
        small_ += small;
        shared_[i] += shared;
        return RoomGrant{capacity, RoomCharge{lane, small, shared, 0}};
    }
    if (leads.size() < kLeads[i]) return as_lead();
    return std::nullopt;
}

std::optional<RoomGrant> ReplyRoom::take(RoomHolder& holder, const RoomWant& want) {
    auto grant = admit(holder, want);
    if (grant) {
        note_held();
        return grant;
    }
    waiting_.push_back(Waiting{&holder, want});
    return std::nullopt;
}

RoomCharge ReplyRoom::charge_held(std::uint64_t bytes) {
    // Only a body that came before its reader polled: counted, never refused.
    shared_[index(RoomLane::Awaited)] += bytes;
    note_held();
    return RoomCharge{RoomLane::Awaited, 0, bytes, 0};
}

void ReplyRoom::give_back(const RoomCharge& charge) {
    const std::size_t i = index(charge.lane);
    small_ -= charge.small;
    shared_[i] -= charge.shared;
    lead_held_[i] -= charge.lead;
    if (charge.total() > 0) wake_due_ = true;
}

void ReplyRoom::leave(RoomHolder& holder) {
    std::erase_if(waiting_, [&](const Waiting& w) { return w.holder == &holder; });
    for (auto& leads : leads_) {
        // The lane's next body in line may lead now.
        if (std::erase(leads, &holder) > 0) wake_due_ = true;
    }
}

void ReplyRoom::wake() {
    if (!std::exchange(wake_due_, false)) return;
    std::vector<std::pair<RoomHolder*, RoomGrant>> granted;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (auto grant = admit(*it->holder, it->want)) {
            granted.emplace_back(it->holder, *grant);
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    if (!granted.empty()) note_held();
    // Handed over once the line is settled: a holder that goes on at once
    // may ask again, or give back, from inside its grant.
    for (auto& [holder, grant] : granted) holder->room_granted(grant);
}

void ReplyRoom::note_held() { most_held_ = std::max(most_held_, held()); }

ReplyRoom& background_room() {
    thread_local ReplyRoom room;
    return room;
}

}  // namespace lmr::api

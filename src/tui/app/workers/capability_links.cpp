/*
 * Links a capability to its sync status and its runs, and remembers the answers between frames.
 * Each kept answer carries the stamp of the lists it came from and is found again when a stamp
 * differs. Positions are kept, not pointers; the pointers returned lead into the lists of the
 * WorkerDetailState and must not outlive them. The kept parts are written through const
 * references, so a call that looks read-only still changes them.
 */
#include "tui/app/workers/capability_links.hpp"

#include "tui/app/keys.hpp"

namespace lmr::tui {

// The first status that fits wins. The key alone is not enough for the two known kinds: a Sync
// capability skips an AiConnector status with the same key. A capability of kind Other takes a
// status of whatever type.
const records::SyncTaskStatus* status_for_capability(const std::vector<records::SyncTaskStatus>* statuses, const records::Capability& cap) {
    if (!statuses) return nullptr;
    CapabilityKind kind = capability_kind(cap.tag);
    for (const auto& s : *statuses) {
        if (s.capability_key != cap.key) continue;
        if (kind == CapabilityKind::Sync && s.capability_type != CapabilityType::Sync) continue;
        if (kind == CapabilityKind::AiConnector && s.capability_type != CapabilityType::AiConnector) continue;
        return &s;
    }
    return nullptr;
}

const records::SyncTaskStatus* capability_status(const WorkerDetailState& state, std::size_t position) {
    const auto* caps = loaded(state.capabilities);
    const auto* statuses = loaded(state.sync_status);
    if (!caps || !statuses || position >= caps->size()) return nullptr;
    const ListStamp caps_stamp = stamp_of(*caps, state.capabilities_version);
    const ListStamp statuses_stamp = stamp_of(*statuses, state.sync_status_version);
    auto& kept = state.capability_statuses;
    // A kept index ties a place in one list to a place in the other, so a change to either list
    // discards them all.
    if (!kept || kept->capabilities != caps_stamp || kept->statuses != statuses_stamp) {
        kept = WorkerDetailState::CapabilityStatuses{caps_stamp, statuses_stamp, {}};
        kept->status_at.reserve(caps->size());
        for (const auto& cap : *caps) {
            const records::SyncTaskStatus* s = status_for_capability(statuses, *cap);
            // The status found is an element of this same vector, so the subtraction gives its
            // index: 2 for the third one.
            kept->status_at.push_back(s ? std::optional<std::size_t>(static_cast<std::size_t>(s - statuses->data())) : std::nullopt);
        }
    }
    // There is one entry per capability, so the check of position against caps above covers this
    // access too.
    const auto& at = kept->status_at[position];
    return at ? &(*statuses)[*at] : nullptr;
}

std::optional<std::size_t> screen_capability_position(const CapabilityDetailScreen& screen, const WorkerDetailState& state) {
    const auto* caps = loaded(state.capabilities);
    if (!caps) return std::nullopt;
    const ListStamp stamp = stamp_of(*caps, state.capabilities_version);
    auto& kept = screen.kept_capability;
    if (!kept || kept->capabilities != stamp) {
        // An absent key is remembered as well, so it is not searched for again until the list
        // changes.
        kept = CapabilityDetailScreen::KeptCapability{stamp, std::nullopt};
        for (std::size_t i = 0; i < caps->size(); ++i) {
            if (screen.capability_key == (*caps)[i].key) {
                kept->position = i;
                break;
            }
        }
    }
    return kept->position;
}

std::vector<const records::Run*> capability_runs(const CapabilityDetailScreen& screen, const WorkerDetailState& state) {
    const auto* runs = loaded(state.runs);
    if (!runs) return {};
    const ListStamp stamp = stamp_of(*runs, state.runs_version);
    auto& kept = screen.kept_runs;
    if (!kept || kept->runs != stamp) {
        kept = CapabilityDetailScreen::KeptRuns{stamp, {}};
        for (std::size_t i = 0; i < runs->size(); ++i) {
            // A run belongs to the capability when its name contains the key anywhere: the key
            // "mail" takes both "mail-1" and "old-mail". Positions stay in list order.
            if ((*runs)[i]->name.find(screen.capability_key.view()) != std::string::npos) kept->positions.push_back(i);
        }
    }
    // The vector is built anew on each call, but its pointers own nothing: the list's shared runs
    // keep them alive.
    std::vector<const records::Run*> out;
    out.reserve(kept->positions.size());
    for (std::size_t i : kept->positions) out.push_back((*runs)[i].get());
    return out;
}

}  // namespace lmr::tui

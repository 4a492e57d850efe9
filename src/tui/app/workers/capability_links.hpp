// What belongs to a capability: its sync status and, on its own screen, its
// runs. Each is found once per list it is found in and kept, so that a frame
// reads positions, not keys of any length.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tui/app/state.hpp"

namespace lmr::tui {

// The first status of the capability: its key, and for sync and AI-connector
// capabilities also their type. This reads every key: frames go through
// capability_status instead.
const records::SyncTaskStatus* status_for_capability(const std::vector<records::SyncTaskStatus>* statuses, const records::Capability& cap);

// The status of the capability at `position` in the state's capabilities,
// kept in the state until the capabilities or the statuses change.
const records::SyncTaskStatus* capability_status(const WorkerDetailState& state, std::size_t position);

// The position of the screen's capability among the state's capabilities,
// kept in the screen until they change.
std::optional<std::size_t> screen_capability_position(const CapabilityDetailScreen& screen, const WorkerDetailState& state);

// The runs whose name holds the screen's capability key, in list order,
// kept in the screen until the runs change.
std::vector<const records::Run*> capability_runs(const CapabilityDetailScreen& screen, const WorkerDetailState& state);

}  // namespace lmr::tui

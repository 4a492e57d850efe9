// Time as the commands that wait for the service see it: a monotonic clock,
// a pause, and the deadline a `--timeout` sets. Tests hand in a scripted
// clock whose pauses only move its own time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace lmr::commands {

using SteadyClock = std::chrono::steady_clock;

// `timeout_seconds` from `now`; none when that moment lies beyond what the
// clock can hold, which means waiting without a deadline. A wait takes it once
// the reply it starts from has arrived: however long that reply took, the
// whole budget is left for polling.
std::optional<SteadyClock::time_point> deadline_after(SteadyClock::time_point now, std::uint64_t timeout_seconds);

struct WaitClock {
    std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };
    std::function<void(SteadyClock::duration)> sleep;
};

// The process's monotonic clock and a real sleep.
WaitClock steady_wait_clock();

}  // namespace lmr::commands

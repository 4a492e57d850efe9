// The clocks the dashboard reads: a monotonic one for its intervals, request
// timings and status expiry, and the wall clock for "3m ago" texts. Tests
// hand in clocks they move themselves.
#pragma once

#include <chrono>
#include <cstdint>

#include "output/time_text.hpp"

namespace lmr::tui {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    // Milliseconds since 1970.
    virtual std::uint64_t epoch_ms() const = 0;
};

class SystemClock : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    std::uint64_t epoch_ms() const override { return output::now_epoch_ms(); }
};

// Whole seconds from `earlier` to `later` (0 when `later` is not after it).
inline std::uint64_t whole_seconds(Instant earlier, Instant later) {
    if (later <= earlier) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(later - earlier).count());
}

}  // namespace lmr::tui

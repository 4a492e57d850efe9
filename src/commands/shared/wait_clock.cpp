/*
 * Turns a timeout into a moment on the monotonic clock, and supplies the real clock and sleep.
 */
#include "commands/shared/wait_clock.hpp"

#include <thread>

namespace lmr::commands {

std::optional<SteadyClock::time_point> deadline_after(SteadyClock::time_point now, std::uint64_t timeout_seconds) {
    using Rep = SteadyClock::duration::rep;
    constexpr Rep per_second = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::seconds(1)).count();
    Rep room = SteadyClock::time_point::max().time_since_epoch().count() - now.time_since_epoch().count();
    // Dividing the room, not multiplying the timeout, keeps the check itself from overflowing:
    // with 10.5 seconds of room, 10 is accepted and 11 refused.
    if (timeout_seconds > static_cast<std::uint64_t>(room / per_second)) return std::nullopt;
    return now + SteadyClock::duration(static_cast<Rep>(timeout_seconds) * per_second);
}

WaitClock steady_wait_clock() {
    return WaitClock{[] { return SteadyClock::now(); }, [](SteadyClock::duration d) { std::this_thread::sleep_for(d); }};
}

}  // namespace lmr::commands

// How long the service usually takes to answer the dashboard, learnt from
// its latest answers. A request under way far longer than that is taken for
// one the service may never answer (a hung backend behind a proxy that keeps
// the connection open), so that it stops holding up the requests after it.
#pragma once

#include <array>
#include <cstddef>

#include "tui/clock.hpp"

namespace lmr::tui {

class UsualAnswer {
public:
    // The shortest wait taken for a stall, however fast the service answers.
    static constexpr Duration kFloor = std::chrono::seconds(2);

    // One more answer (a reply or a failure), timed from its sending.
    void add(Duration took);

    // How long a request may be under way before it counts as stalled:
    // four times the median of the latest answers, so a service that is
    // slow all along is not taken for a stalled one, and never under two
    // seconds, so an ordinary hiccup of a fast one (a new connection, a lost
    // packet) is not either. The median, because a few answers that took
    // minutes (stalled requests the service finally failed) must not move it.
    Duration stall_after() const { return stall_after_; }

private:
    static constexpr std::size_t kKept = 32;

    std::array<Duration, kKept> latest_{};
    std::size_t kept_ = 0;
    // Where the next answer goes, over the oldest once all places are taken.
    std::size_t next_ = 0;
    Duration stall_after_ = kFloor;
};

}  // namespace lmr::tui

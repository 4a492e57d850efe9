/*
 * Keeps the latest answer times in a ring and works out a new stall limit from their median with
 * each one added.
 */
#include "tui/usual_answer.hpp"

#include <algorithm>

namespace lmr::tui {

namespace {

constexpr int kTimesUsual = 4;

}  // namespace

void UsualAnswer::add(Duration took) {
    latest_[next_] = took;
    next_ = (next_ + 1) % kKept;
    kept_ = std::min(kept_ + 1, kKept);
    // nth_element reorders its range, so it gets a copy: the ring's order decides which time is
    // overwritten next.
    std::array<Duration, kKept> sorted = latest_;
    auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(kept_ / 2);
    std::nth_element(sorted.begin(), middle, sorted.begin() + static_cast<std::ptrdiff_t>(kept_));
    stall_after_ = std::max(kFloor, *middle * kTimesUsual);
}

}  // namespace lmr::tui

/*
 * Shares out a limited number of places among request tasks. A user's task starts on arrival, even
 * past the limit, while a health check queues until start_waiting finds room under all three of
 * its limits. Stalls are noticed and tasks polled again only in next_finished, so the caller must
 * keep calling it.
 */
#include "tui/running_requests.hpp"

#include <algorithm>

namespace lmr::tui {

// With 8 and 64, health checks hold at most 7 places and 71 may be under way; with 0 or 1, one
// place serves both lanes. Each member is computed from the one declared before it, so their
// declaration order matters.
RunningRequests::RunningRequests(std::size_t at_once, std::size_t stalled_checks, const Clock& clock)
    : at_once_(std::max<std::size_t>(at_once, 1)),
      health_at_once_(at_once_ > 1 ? at_once_ - 1 : 1),
      health_under_way_at_most_(health_at_once_ + stalled_checks),
      clock_(clock) {}

void RunningRequests::add(std::unique_ptr<RequestTask> task, RequestLane lane) {
    if (lane == RequestLane::User) {
        start(std::move(task), lane);
        return;
    }
    health_waiting_.push_back(std::move(task));
    start_waiting();
}

void RunningRequests::take_place(RequestLane lane) {
    ++holding_;
    if (lane == RequestLane::Health) ++health_holding_;
}

void RunningRequests::give_place(RequestLane lane) {
    --holding_;
    if (lane == RequestLane::Health) --health_holding_;
}

void RunningRequests::start(std::unique_ptr<RequestTask> task, RequestLane lane) {
    const Instant since = clock_.now();
    // A task that ends here never takes a place, and its time is not added to usual_.
    if (auto done = task->poll()) {
        finished_.push_back(std::move(*done));
        return;
    }
    sending_.push_back(Sending{std::move(task), lane, since});
    take_place(lane);
    if (lane == RequestLane::Health) ++health_sending_;
}

void RunningRequests::start_waiting() {
    while (!health_waiting_.empty() && holding_ < at_once_ && health_holding_ < health_at_once_ &&
           health_sending_ < health_under_way_at_most_) {
        auto task = std::move(health_waiting_.front());
        health_waiting_.pop_front();
        start(std::move(task), RequestLane::Health);
    }
}

void RunningRequests::release_stalled() {
    const Instant now = clock_.now();
    const Duration limit = usual_.stall_after();
    bool released = false;
    for (auto& s : sending_) {
        if (s.stalled || now - s.since < limit) continue;
        s.stalled = true;
        give_place(s.lane);
        released = true;
    }
    // Starting checks appends to sending_, which would invalidate the loop above if done inside
    // it.
    if (released) start_waiting();
}

std::optional<CompletedRequest> RunningRequests::next_finished() {
    if (finished_.empty()) {
        release_stalled();
        // The user's requests are polled first: the answer to a key never
        // waits behind health results that came before it, each of which
        // may be a large reply to read.
        for (const RequestLane lane : {RequestLane::User, RequestLane::Health}) {
            if (take_finished(lane)) break;
        }
    }
    if (finished_.empty()) return std::nullopt;
    auto done = std::move(finished_.front());
    finished_.pop_front();
    return done;
}

bool RunningRequests::take_finished(RequestLane lane) {
    for (auto it = sending_.begin(); it != sending_.end(); ++it) {
        if (it->lane != lane) continue;
        auto done = it->task->poll();
        if (!done) continue;
        usual_.add(clock_.now() - it->since);
        // A stalled request has already given its place back; doing so twice would wrap the
        // unsigned counts.
        if (!it->stalled) give_place(it->lane);
        if (it->lane == RequestLane::Health) --health_sending_;
        sending_.erase(it);
        // Queued before start_waiting, so this result precedes those of checks that end on their
        // first poll.
        finished_.push_back(std::move(*done));
        start_waiting();
        return true;
    }
    return false;
}

}  // namespace lmr::tui

#include "tui/running_requests.hpp"

#include <algorithm>

namespace lmr::tui {

RunningRequests::RunningRequests(std::size_t at_once)
    : at_once_(std::max<std::size_t>(at_once, 1)), health_at_once_(at_once_ > 1 ? at_once_ - 1 : 1) {}

void RunningRequests::add(std::unique_ptr<RequestTask> task, RequestLane lane) {
    (lane == RequestLane::User ? user_waiting_ : health_waiting_).push_back(std::move(task));
    start_waiting();
}

std::size_t RunningRequests::health_sending() const {
    return static_cast<std::size_t>(
        std::count_if(sending_.begin(), sending_.end(), [](const Sending& s) { return s.lane == RequestLane::Health; }));
}

void RunningRequests::start_waiting() {
    while (sending_.size() < at_once_) {
        RequestLane lane = RequestLane::User;
        if (user_waiting_.empty()) {
            if (health_waiting_.empty() || health_sending() >= health_at_once_) return;
            lane = RequestLane::Health;
        }
        auto& queue = lane == RequestLane::User ? user_waiting_ : health_waiting_;
        auto task = std::move(queue.front());
        queue.pop_front();
        if (auto done = task->poll()) {
            finished_.push_back(std::move(*done));
            continue;
        }
        sending_.push_back(Sending{std::move(task), lane});
    }
}

std::optional<CompletedRequest> RunningRequests::next_finished() {
    if (finished_.empty()) {
        for (auto it = sending_.begin(); it != sending_.end(); ++it) {
            if (auto done = it->task->poll()) {
                sending_.erase(it);
                finished_.push_back(std::move(*done));
                start_waiting();
                break;
            }
        }
    }
    if (finished_.empty()) return std::nullopt;
    auto done = std::move(finished_.front());
    finished_.pop_front();
    return done;
}

}  // namespace lmr::tui

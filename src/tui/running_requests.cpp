#include "tui/running_requests.hpp"

namespace lmr::tui {

void RunningRequests::add(std::unique_ptr<RequestTask> task) {
    waiting_.push_back(std::move(task));
    start_waiting();
}

void RunningRequests::start_waiting() {
    while (sending_.size() < at_once_ && !waiting_.empty()) {
        auto task = std::move(waiting_.front());
        waiting_.pop_front();
        if (auto done = task->poll()) {
            finished_.push_back(std::move(*done));
        } else {
            sending_.push_back(std::move(task));
        }
    }
}

std::optional<CompletedRequest> RunningRequests::next_finished() {
    if (finished_.empty()) {
        for (auto it = sending_.begin(); it != sending_.end(); ++it) {
            if (auto done = (*it)->poll()) {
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

// The dashboard's requests under way. A few send at a time, as many as the
// connections they can use; the others wait their turn in the order they
// came, holding nothing but their request. So a health round over thousands
// of workers costs the memory of a few transfers, and finding the request
// that finished looks at those few only.
//
// They wait in two lanes. What the user asked for (a key, a screen, the open
// detail's refresh) starts before any waiting health check, and the health
// checks never take the last slot: a key's request starts at once, rather
// than behind the thousands of checks a round queues. A check already
// sending is left to finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "tui/requests.hpp"

namespace lmr::tui {

enum class RequestLane : std::uint8_t { User, Health };

class RunningRequests {
public:
    // `at_once` (at least one) send at a time; health checks take all but
    // one of them, or the only one.
    explicit RunningRequests(std::size_t at_once);

    // Takes a task: it starts (is first polled) now when its lane may have
    // a free slot, else once its turn comes.
    void add(std::unique_ptr<RequestTask> task, RequestLane lane);
    // The next finished request, or nothing while none has finished. Each
    // finished one makes room for the next waiting task, which starts at once.
    std::optional<CompletedRequest> next_finished();

    std::size_t sending() const { return sending_.size(); }
    std::size_t waiting() const { return user_waiting_.size() + health_waiting_.size(); }

private:
    struct Sending {
        std::unique_ptr<RequestTask> task;
        RequestLane lane;
    };

    void start_waiting();
    // Counted among the few sending, rather than kept beside them.
    std::size_t health_sending() const;

    std::size_t at_once_;
    std::size_t health_at_once_;
    std::vector<Sending> sending_;
    std::deque<std::unique_ptr<RequestTask>> user_waiting_;
    std::deque<std::unique_ptr<RequestTask>> health_waiting_;
    // Requests that ended on their first poll (one that could not be made).
    std::deque<CompletedRequest> finished_;
};

}  // namespace lmr::tui

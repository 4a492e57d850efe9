// The dashboard's requests under way. A few send at a time, as many as the
// connections they can use; the others wait their turn in the order they
// came, holding nothing but their request. So a health round over thousands
// of workers costs the memory of a few transfers, and finding the request
// that finished looks at those few only.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "tui/requests.hpp"

namespace lmr::tui {

class RunningRequests {
public:
    explicit RunningRequests(std::size_t at_once) : at_once_(at_once == 0 ? 1 : at_once) {}

    // Takes a task: it starts (is first polled) now when fewer than
    // `at_once` are sending, else once its turn comes.
    void add(std::unique_ptr<RequestTask> task);
    // The next finished request, or nothing while none has finished. Each
    // finished one makes room for the next waiting task, which starts at once.
    std::optional<CompletedRequest> next_finished();

    std::size_t sending() const { return sending_.size(); }
    std::size_t waiting() const { return waiting_.size(); }

private:
    void start_waiting();

    std::size_t at_once_;
    std::vector<std::unique_ptr<RequestTask>> sending_;
    std::deque<std::unique_ptr<RequestTask>> waiting_;
    // Requests that ended on their first poll (one that could not be made).
    std::deque<CompletedRequest> finished_;
};

}  // namespace lmr::tui

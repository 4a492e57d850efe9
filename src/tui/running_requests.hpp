// The dashboard's requests under way. What the user asks for (a key, a
// screen, the open detail's refresh) is sent at once. The health checks,
// thousands a round, wait their turn in the order they came, holding nothing
// but their request, and send only while fewer than a few requests hold a
// place, never taking the last one: a round over thousands of workers costs
// the memory of a few transfers, and a key's request finds a kept-alive
// connection free.
//
// A request under way far longer than the service usually takes to answer
// (UsualAnswer, timed on the dashboard's clock) no longer holds a place: it
// keeps its connection and still ends when the service answers or fails it,
// but a service that never answers some requests holds up nothing but them.
// Stalled health checks keep their connections too, but only so many: past
// that, the checks still waiting wait until one under way ends, so a service
// that answers none of them holds a bounded number of connections. The
// user's requests are never held back, stalled or not: the one request per
// load the loop allows bounds them by what the user opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "tui/clock.hpp"
#include "tui/requests.hpp"
#include "tui/usual_answer.hpp"

namespace lmr::tui {

enum class RequestLane : std::uint8_t { User, Health };

class RunningRequests {
public:
    // Health checks send while fewer than `at_once` (at least one) requests
    // hold a place, and take all but one place, or the only one; and while
    // fewer than those places plus `stalled_checks` of them are under way,
    // the stalled ones included. The clock must outlive this.
    RunningRequests(std::size_t at_once, std::size_t stalled_checks, const Clock& clock);

    // Takes a task: it starts (is first polled) now when it is the user's or
    // a health check that may have a place, else once its turn comes.
    void add(std::unique_ptr<RequestTask> task, RequestLane lane);
    // The next finished request, the user's before the health checks', or
    // nothing while none has finished. Each one that finishes or has stalled
    // makes room for the next waiting check, which starts at once.
    std::optional<CompletedRequest> next_finished();

    // Under way, the stalled ones included.
    std::size_t sending() const { return sending_.size(); }
    std::size_t waiting() const { return health_waiting_.size(); }

private:
    struct Sending {
        std::unique_ptr<RequestTask> task;
        RequestLane lane;
        Instant since;
        // Under way far longer than the service usually answers: it holds
        // no place any more.
        bool stalled = false;
    };

    // Polls the task for the first time: it is under way, or already done.
    void start(std::unique_ptr<RequestTask> task, RequestLane lane);
    void start_waiting();
    // Gives up the places of the requests that have now stalled.
    void release_stalled();
    // Polls the requests of `lane` under way until one has finished, which
    // it hands to finished_; false when none has.
    bool take_finished(RequestLane lane);
    void take_place(RequestLane lane);
    void give_place(RequestLane lane);

    std::size_t at_once_;
    std::size_t health_at_once_;
    // The most health checks under way, stalled or not.
    std::size_t health_under_way_at_most_;
    const Clock& clock_;
    UsualAnswer usual_;
    std::vector<Sending> sending_;
    // Places held, in all and by health checks; health checks under way.
    std::size_t holding_ = 0;
    std::size_t health_holding_ = 0;
    std::size_t health_sending_ = 0;
    std::deque<std::unique_ptr<RequestTask>> health_waiting_;
    // Requests that ended on their first poll (one that could not be made).
    std::deque<CompletedRequest> finished_;
};

}  // namespace lmr::tui

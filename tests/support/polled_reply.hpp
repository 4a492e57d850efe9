// A reply polled as a loop over the requests under way polls it (the
// dashboard's): the transfers turn in wait_for_transfers until it is ready.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "api/http.hpp"

namespace lmr::testing {

// Turns the transfers until `pending` is ready, calling `before_wait` (when
// given) before each wait; false when a watchdog had to end a wait that
// nothing woke.
inline bool ready_unless_watchdog(api::PendingReply& pending, const std::function<void()>& before_wait = {}) {
    using namespace std::chrono_literals;
    int wake[2];
    if (::pipe(wake) != 0) return false;
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    bool fired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (done_changed.wait_for(lock, 30s, [&] { return done; })) return;
        fired = true;
        (void)!::write(wake[1], "x", 1);
    });
    while (!pending.ready()) {
        if (before_wait) before_wait();
        api::WaitFd fds[] = {api::WaitFd{wake[0], POLLIN, 0}};
        if (!api::wait_for_transfers(fds, std::chrono::hours(1)) || fds[0].revents) break;
    }
    {
        std::lock_guard lock(mutex);
        done = true;
        done_changed.notify_all();
    }
    watchdog.join();
    ::close(wake[0]);
    ::close(wake[1]);
    return !fired;
}

}  // namespace lmr::testing

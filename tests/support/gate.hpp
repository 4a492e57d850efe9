// A gate one side passes once for each time the other opens it: the order of
// two threads' steps set by the test, never by time. Closing it for good
// lets the waiting side go on (or give up) without the other.
#pragma once

#include <condition_variable>
#include <mutex>

namespace lmr::testing {

class Gate {
public:
    void open_one() {
        std::lock_guard lock(mutex_);
        ++permits_;
        changed_.notify_all();
    }
    void close_for_good() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // False once closed for good with no permit left.
    bool pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return permits_ > 0 || closed_; });
        if (permits_ == 0) return false;
        --permits_;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int permits_ = 0;
    bool closed_ = false;
};

}  // namespace lmr::testing

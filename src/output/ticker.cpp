/*
 * Calls a function from its own thread while holding the mutex, until stop sets the flag, releases
 * that mutex so the thread can see it, and joins.
 */
#include "output/ticker.hpp"

namespace lmr::output {

Ticker::~Ticker() { stop(); }

void Ticker::start(std::chrono::milliseconds period, std::function<void()> tick) {
    thread_ = std::thread([this, period, tick = std::move(tick)] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, period, [this] { return stopped_; })) tick();
    });
}

bool Ticker::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return true;
}

}  // namespace lmr::output

#include "platform/background_close.hpp"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace lmr::platform {

namespace {

class Closer {
public:
    // False when the closing thread could not be started.
    bool take(int fd) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            try {
                std::thread([this] { run(); }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            started_ = true;
        }
        queued_.push_back(fd);
        queued_changed_.notify_one();
        return true;
    }

private:
    [[noreturn]] void run() {
        for (;;) {
            std::unique_lock lock(mutex_);
            queued_changed_.wait(lock, [this] { return !queued_.empty(); });
            const int fd = queued_.front();
            queued_.pop_front();
            lock.unlock();
            ::close(fd);
        }
    }

    std::mutex mutex_;
    std::condition_variable queued_changed_;
    std::deque<int> queued_;
    bool started_ = false;
};

}  // namespace

void close_in_background(int fd) {
    if (fd < 0) return;
    // Never destroyed: the thread may still wait on it while the process
    // exits, and the kernel closes whatever is left then.
    static Closer* closer = new Closer;
    if (!closer->take(fd)) ::close(fd);
}

}  // namespace lmr::platform

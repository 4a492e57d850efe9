// The turning part of the lines that show work in progress on standard
// error (the spinner, the upload bar): a thread that calls a function at a
// steady pace until it is stopped, and the frames and line clearing they
// share.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

namespace lmr::output {

inline constexpr std::array<std::string_view, 10> kSpinnerFrames = {
    "\u280b", "\u2819", "\u2839", "\u2838", "\u283c", "\u2834", "\u2826", "\u2827", "\u2807", "\u280f",
};

// The width a line in progress is fitted to when the terminal will not say.
inline constexpr std::size_t kDefaultColumns = 80;

// Back to the start of the line, then clear it.
inline constexpr std::string_view kClearLine = "\r\x1b[2K";

class Ticker {
public:
    Ticker() = default;
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;
    // Stops it.
    ~Ticker();

    // Calls `tick` every `period` from its own thread, holding mutex(),
    // until stop().
    void start(std::chrono::milliseconds period, std::function<void()> tick);
    // Ends the ticking and waits for the thread; true when it was still
    // running, so that only the first caller draws the last line.
    bool stop();

    // Guards what `tick` and the owner's other calls share.
    std::mutex& mutex() { return mutex_; }
    // Holding mutex(): whether stop() has run.
    bool stopped() const { return stopped_; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace lmr::output

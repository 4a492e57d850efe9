#include "output/spinner.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "output/console.hpp"
#include "output/style.hpp"

namespace lmr::output {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 10> kFrames = {
    "\u280b", "\u2819", "\u2839", "\u2838", "\u283c", "\u2834", "\u2826", "\u2827", "\u2807", "\u280f",
};
constexpr std::string_view kFinishedFrame = "\u2714";
constexpr auto kTick = std::chrono::milliseconds(80);
// At most 20 redraws a second, whatever sets the message.
constexpr auto kMinRedraw = std::chrono::milliseconds(50);
// Back to the start of the line, then clear it.
constexpr std::string_view kClearLine = "\r\x1b[2K";

}  // namespace

struct Spinner::State {
    Sink& err;
    bool colour;
    std::mutex mutex;
    std::condition_variable wake;
    std::string message;
    std::size_t frame = 0;
    bool stopped = false;
    Clock::time_point last_draw{};
    std::thread ticker;

    State(Sink& e, bool c, std::string m) : err(e), colour(c), message(std::move(m)) {}

    // Holding `mutex`.
    void draw(std::string_view frame_text, bool final_line) {
        std::string line(kClearLine);
        if (colour) {
            append_styled(line, style::kGreen, frame_text);
        } else {
            line.append(frame_text);
        }
        line.append(" ").append(message);
        if (final_line) line.append("\n");
        std::lock_guard guard(err.lock());
        (void)err.write(line);
        last_draw = Clock::now();
    }

    void run() {
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, kTick, [this] { return stopped; })) {
            frame = (frame + 1) % kFrames.size();
            // The frame moves on regardless; the line is redrawn only when
            // the last redraw (perhaps a new message) is old enough.
            if (Clock::now() - last_draw >= kMinRedraw) draw(kFrames[frame], false);
        }
    }

    // Stops the ticker; true when the spinner was still running.
    bool stop() {
        {
            std::lock_guard lock(mutex);
            if (stopped) return false;
            stopped = true;
        }
        wake.notify_all();
        if (ticker.joinable()) ticker.join();
        return true;
    }
};

Spinner::Spinner(std::unique_ptr<State> state) : state_(std::move(state)) {}
Spinner::Spinner(Spinner&&) noexcept = default;
Spinner& Spinner::operator=(Spinner&& other) noexcept {
    if (this != &other) {
        if (state_) finish_with_message(state_->message);
        state_ = std::move(other.state_);
    }
    return *this;
}

Spinner::~Spinner() {
    if (state_) finish_with_message(state_->message);
}

Spinner start_spinner(Console& console, std::string message) {
    if (!console.err.is_terminal()) return Spinner(nullptr);
    auto state = std::make_unique<Spinner::State>(console.err, colour_enabled(console, true), std::move(message));
    {
        std::lock_guard lock(state->mutex);
        state->draw(kFrames[0], false);
    }
    auto* raw = state.get();
    state->ticker = std::thread([raw] { raw->run(); });
    return Spinner(std::move(state));
}

void Spinner::set_message(std::string message) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->message = std::move(message);
    if (Clock::now() - state_->last_draw >= kMinRedraw) state_->draw(kFrames[state_->frame], false);
}

void Spinner::finish_with_message(std::string message) {
    if (!state_ || !state_->stop()) return;
    std::lock_guard lock(state_->mutex);
    state_->message = std::move(message);
    state_->draw(kFinishedFrame, true);
}

void Spinner::finish_and_clear() {
    if (!state_ || !state_->stop()) return;
    std::lock_guard guard(state_->err.lock());
    (void)state_->err.write(kClearLine);
}

}  // namespace lmr::output

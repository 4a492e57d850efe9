#include "output/spinner.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "output/console.hpp"
#include "output/line_fit.hpp"
#include "output/style.hpp"
#include "output/ticker.hpp"
#include "output/visible_controls.hpp"

namespace lmr::output {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kFinishedFrame = "\u2714";
constexpr auto kTick = std::chrono::milliseconds(80);
// At most 20 redraws a second, whatever sets the message.
constexpr auto kMinRedraw = std::chrono::milliseconds(50);

}  // namespace

struct Spinner::State {
    Sink& err;
    bool colour;
    std::string message;
    std::size_t frame = 0;
    Clock::time_point last_draw{};
    // Last, so that it stops before the rest goes.
    Ticker ticker;

    State(Sink& e, bool c, std::string m) : err(e), colour(c) { set(m); }

    // The message may name a word the user gave: its controls are shown, so
    // that it stays on the one row the redraw measures and clears.
    void set(std::string_view m) { message = with_visible_controls(m); }

    // Holding the ticker's mutex. A line that is redrawn is cut to the
    // terminal's width, asked anew each time: a wrapped one would leave its
    // upper rows behind. The final line is never redrawn and stays whole.
    void draw(std::string_view frame_text, bool final_line) {
        std::string line(kClearLine);
        std::string rest = " " + message;
        const std::array<LinePiece, 2> pieces = {{{frame_text, style::kGreen}, {rest, {}}}};
        line += fit_line(pieces, final_line ? SIZE_MAX : err.columns().value_or(kDefaultColumns), colour);
        if (final_line) line.append("\n");
        std::lock_guard guard(err.lock());
        (void)err.write(line);
        last_draw = Clock::now();
    }

    void tick() {
        frame = (frame + 1) % kSpinnerFrames.size();
        // The frame moves on regardless; the line is redrawn only when the
        // last redraw (perhaps a new message) is old enough.
        if (Clock::now() - last_draw >= kMinRedraw) draw(kSpinnerFrames[frame], false);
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
        std::lock_guard lock(state->ticker.mutex());
        state->draw(kSpinnerFrames[0], false);
    }
    auto* raw = state.get();
    state->ticker.start(kTick, [raw] { raw->tick(); });
    return Spinner(std::move(state));
}

void Spinner::set_message(std::string message) {
    if (!state_) return;
    std::lock_guard lock(state_->ticker.mutex());
    if (state_->ticker.stopped()) return;
    state_->set(message);
    if (Clock::now() - state_->last_draw >= kMinRedraw) state_->draw(kSpinnerFrames[state_->frame], false);
}

void Spinner::finish_with_message(std::string message) {
    if (!state_ || !state_->ticker.stop()) return;
    std::lock_guard lock(state_->ticker.mutex());
    state_->set(message);
    state_->draw(kFinishedFrame, true);
}

void Spinner::finish_and_clear() {
    if (!state_ || !state_->ticker.stop()) return;
    std::lock_guard guard(state_->err.lock());
    (void)state_->err.write(kClearLine);
}

}  // namespace lmr::output

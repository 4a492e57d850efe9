/*
 * Keeps a one-row progress line on the error stream and redraws it on a timer. The sender just
 * adds to an atomic byte count, while the ticker's callback turns the spinner, reads that count
 * and rewrites the row. The shared `State` is held by pointer, so an `UploadProgress` can be moved
 * while the ticker goes on using the same address. A draw runs under the ticker's mutex and takes
 * the stream's lock inside it. The line ends either cleared, after success, or drawn a last time
 * and left standing.
 */
#include "commands/files/upload_progress.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "output/console.hpp"
#include "output/line_fit.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/ticker.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::files {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(120);
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kBlue = "\x1b[34m";

// The bar keeps this many cells while the name is shortened.
constexpr std::size_t kMinBar = 10;

}  // namespace

std::string format_binary_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr std::array<const char*, 6> kUnits = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // The first division already yields KiB, which is index 0 of the table; 1536 bytes print as
    // `1.50 KiB`.
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The bound on `unit` keeps the index inside the table; the largest 64-bit count comes to
    // about 16 EiB, so the last unit is enough.
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %s", value, kUnits[unit]);
    return text;
}

// 45 gives `45s`, 125 gives `2m 05s` and 7380 gives `2h 03m`; from an hour on the seconds are
// dropped.
std::string format_eta(std::optional<std::uint64_t> seconds) {
    if (!seconds) return "?";
    std::uint64_t s = *seconds;
    char text[48];
    if (s < 60) {
        std::snprintf(text, sizeof text, "%llus", static_cast<unsigned long long>(s));
    } else if (s < 3600) {
        std::snprintf(text, sizeof text, "%llum %02llus", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%lluh %02llum", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60));
    }
    return text;
}

std::string render_progress_line(const ProgressFrame& frame) {
    // The user's file name, its controls shown: the line stays on the one
    // row that the redraw measures and clears.
    const std::string name = output::with_visible_controls(frame.name);
    constexpr std::string_view kLead = " Uploading ";
    constexpr std::string_view kOpen = " [";
    const std::string after = "] " + format_binary_size(frame.done) + "/" + format_binary_size(frame.total) + " (" +
                              format_eta(frame.eta_seconds) + ")";
    // Everything but the name and the bar; the bar gives way first, down to
    // its least, then the name, down to its ellipsis; what still does not
    // fit is cut at the end of the line.
    const std::size_t fixed = output::display_width(frame.spinner) + kLead.size() + kOpen.size() + output::display_width(after);
    // The widths are unsigned, so this and the later subtractions are guarded; on a terminal
    // narrower than the fixed text the room is 0 instead of a huge number.
    const std::size_t room = frame.width > fixed ? frame.width - fixed : 0;
    // With room for 40 cells, a name 12 wide is kept whole and leaves a bar of 28, while one 50
    // wide is cut to at most 30 so that the bar keeps 10. The name is asked to fit into no less
    // than one cell.
    const std::string shown_name = output::fit_width(name, std::max<std::size_t>(room > kMinBar ? room - kMinBar : 0, 1));
    const std::size_t name_width = output::display_width(shown_name);
    const std::size_t bar = room > name_width ? room - name_width : 0;

    // Clamped so that `filled` cannot exceed `bar`, even if more bytes are reported than the
    // total.
    std::uint64_t done = std::min(frame.done, frame.total);
    // Computed in `long double`, since `done * bar` could overflow 64 bits. 30 of 120 MiB on a bar
    // of 28 fills 7 cells; a total of 0 counts as full.
    std::size_t filled = frame.total == 0 ? bar : static_cast<std::size_t>(static_cast<long double>(done) * bar / frame.total);
    std::string done_part(filled, '=');
    std::string rest;
    // The arrow takes one of the open cells, so both halves add up to `bar`: 7 filled of 28 leave
    // the arrow and 20 dashes. A full bar has no arrow.
    if (filled < bar) rest = ">" + std::string(bar - filled - 1, '-');

    const std::array<output::LinePiece, 7> pieces = {{
        {frame.spinner, output::style::kGreen},
        {kLead, {}},
        {shown_name, {}},
        {kOpen, {}},
        {done_part, kCyan},
        {rest, kBlue},
        {after, {}},
    }};
    return output::fit_line(pieces, frame.width, frame.colour);
}

struct UploadProgress::State {
    output::Sink& err;
    bool colour;
    std::string name;
    std::uint64_t total;
    Clock::time_point started = Clock::now();
    // Advanced by the sender; read by the ticker.
    std::atomic<std::uint64_t> done{0};
    // Index of the spinner picture, changed by `tick()` alone and kept in range there by the
    // modulo.
    std::size_t frame = 0;
    // Last, so that it stops before the rest goes.
    output::Ticker ticker;

    State(output::Sink& e, bool c, std::string n, std::uint64_t t) : err(e), colour(c), name(std::move(n)), total(t) {}

    // Holding the ticker's mutex.
    void draw(std::string_view suffix) {
        // Relaxed order is enough, as the count stands by itself and no other data is published
        // through it.
        std::uint64_t sent = done.load(std::memory_order_relaxed);
        std::optional<std::uint64_t> eta;
        // The time left assumes the average rate since the start: 10 of 40 MiB sent in 5 seconds
        // gives 15. Until a part has been reported there is no rate, and the test also avoids
        // dividing by 0; the line then shows `?`.
        if (sent > 0) {
            double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
            double left = static_cast<double>(total > sent ? total - sent : 0);
            eta = static_cast<std::uint64_t>(left * elapsed / static_cast<double>(sent));
        }
        // The width is asked for at each draw, with a default where the stream gives none.
        ProgressFrame f{output::kSpinnerFrames[frame], name, sent, total, eta,
                        err.columns().value_or(output::kDefaultColumns), colour};
        // The clear sequence, the line and the suffix are joined first and written in one call, so
        // the stream's lock is held just for the write.
        std::string line(output::kClearLine);
        line += render_progress_line(f);
        line += suffix;
        std::lock_guard guard(err.lock());
        (void)err.write(line);
    }

    void tick() {
        frame = (frame + 1) % output::kSpinnerFrames.size();
        draw("");
    }
};

UploadProgress::UploadProgress(std::unique_ptr<State> state) : state_(std::move(state)) {}
UploadProgress::UploadProgress(UploadProgress&&) noexcept = default;
UploadProgress& UploadProgress::operator=(UploadProgress&& other) noexcept {
    if (this != &other) {
        // Ends the line shown so far before its state is replaced.
        abandon();
        state_ = std::move(other.state_);
    }
    return *this;
}
// Dropping the object on an early return still stops the ticker and closes the line.
UploadProgress::~UploadProgress() { abandon(); }

// Called from the sending side without the mutex; the new count shows at the next tick. A
// moved-from object ignores the call.
void UploadProgress::advance(std::uint64_t bytes) {
    if (state_) state_->done.fetch_add(bytes, std::memory_order_relaxed);
}

void UploadProgress::finish_and_clear() {
    // The ticker is stopped before the row is cleared, as a later tick would draw it again.
    // Nothing is written when `stop()` returns false or the state has been moved away.
    if (!state_ || !state_->ticker.stop()) return;
    std::lock_guard guard(state_->err.lock());
    (void)state_->err.write(output::kClearLine);
}

void UploadProgress::abandon() {
    if (!state_ || !state_->ticker.stop()) return;
    // `draw()` expects this mutex to be held. The line break as suffix leaves the last state on
    // screen and moves to a new row.
    std::lock_guard lock(state_->ticker.mutex());
    state_->draw("\n");
}

std::optional<UploadProgress> start_upload_progress(output::Console& console, std::uint64_t total_bytes,
                                                    std::string file_name, bool verbose) {
    if (verbose || !console.err.is_terminal()) return std::nullopt;
    auto state = std::make_unique<UploadProgress::State>(console.err, output::colour_enabled(console, true),
                                                         std::move(file_name), total_bytes);
    {
        // The first picture is drawn here, before the ticker starts, so the line does not wait for
        // the first tick.
        std::lock_guard lock(state->ticker.mutex());
        state->draw("");
    }
    // The callback keeps a plain pointer: `State` lives on the heap and stays put when the
    // `unique_ptr` moves into the returned object, and the ticker, as its last member, is
    // destroyed before the fields that `tick()` uses.
    auto* raw = state.get();
    state->ticker.start(kTick, [raw] { raw->tick(); });
    return UploadProgress(std::move(state));
}

}  // namespace lmr::commands::files

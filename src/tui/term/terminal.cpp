#include "tui/term/terminal.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/unique_fd.hpp"
#include "tui/term/guard.hpp"

namespace lmr::tui {

namespace {

termios g_original{};

Step<void> set_raw(int fd) {
    if (tcgetattr(fd, &g_original) != 0) return std::unexpected(Cause::from_errno(errno));
    termios raw = g_original;
    cfmakeraw(&raw);
    if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) return std::unexpected(Cause::from_errno(errno));
    return {};
}

Step<void> unset_raw(int fd) {
    if (tcsetattr(fd, TCSAFLUSH, &g_original) != 0) return std::unexpected(Cause::from_errno(errno));
    return {};
}

// Automatic wrapping is off while the dashboard draws: a glyph that a
// terminal draws wider than its cell near the right edge is cut there
// rather than carried onto the next row (or, on the last, scrolling the
// whole screen); the frame writer then writes the edge's glyph again.
constexpr std::string_view kEnterAlternate = "\x1b[?1049h\x1b[?7l";
constexpr std::string_view kLeaveAlternate = "\x1b[0m\x1b[?7h\x1b[?1049l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

}  // namespace

PosixTerminal::~PosixTerminal() {
    if (entered_) (void)restore();
}

Result<void> PosixTerminal::enter() {
    if (auto raw = set_raw(in_fd_); !raw) return fail(CliError::io("enable raw mode", std::move(raw.error())));
    remember_terminal(in_fd_, g_original);
    on_signal_ = platform::SignalCleanup::restore_terminal(in_fd_, g_original, out_fd_, kLeaveFullScreen);
    if (auto alt = platform::write_all(out_fd_, kEnterAlternate); !alt) {
        on_signal_.release();
        forget_terminal();
        (void)unset_raw(in_fd_);
        return fail(CliError::io("enter alternate screen", std::move(alt.error())));
    }
    winsize ws{};
    Step<void> made = ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 ? Step<void>{} : std::unexpected(Cause::from_errno(errno));
    if (made) made = platform::write_all(out_fd_, kHideCursor);
    if (!made) {
        on_signal_.release();
        forget_terminal();
        (void)platform::write_all(out_fd_, kLeaveAlternate);
        (void)unset_raw(in_fd_);
        return fail(CliError::io("create terminal", std::move(made.error())));
    }
    (void)resize_pipe_fd();
    entered_ = true;
    return {};
}

Result<void> PosixTerminal::restore() {
    entered_ = false;
    forget_terminal();
    // Registered until the steps below are done, on every way out: a signal
    // among them still puts the whole terminal back.
    const platform::SignalCleanup on_signal = std::move(on_signal_);
    if (auto r = unset_raw(in_fd_); !r) return fail(CliError::io("disable raw mode", std::move(r.error())));
    if (auto r = platform::write_all(out_fd_, kLeaveAlternate); !r) return fail(CliError::io("leave alternate screen", std::move(r.error())));
    if (auto r = platform::write_all(out_fd_, kShowCursor); !r) return fail(CliError::io("show cursor", std::move(r.error())));
    return {};
}

Rect PosixTerminal::size() {
    winsize ws{};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return Rect{0, 0, 80, 24};
    return Rect{0, 0, ws.ws_col, ws.ws_row};
}

Step<void> PosixTerminal::write(std::string_view bytes) { return platform::write_all(out_fd_, bytes); }

Step<std::string> PosixTerminal::read_input() {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(in_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(Cause::from_errno(errno));
        return std::string(buf, static_cast<std::size_t>(n));
    }
}

int PosixTerminal::resize_fd() const { return resize_pipe_fd(); }

void PosixTerminal::take_resize() { drain_resize_pipe(); }

}  // namespace lmr::tui

// What puts the terminal back when the dashboard does not end normally: a
// fatal internal error or a crash signal. Everything done in a handler is
// async-signal-safe: the saved terminal settings are restored and the leave
// sequences written with write(2). The signals that end the program from
// outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are the program's one signal
// cleanup's (platform/signal_cleanup), which the terminal registers with.
#pragma once

#include <termios.h>

#include <string_view>

namespace lmr::tui {

// Everything that leaves full-screen mode, as one write for a handler: the
// look reset, automatic wrapping back on, the normal screen, the cursor shown.
inline constexpr std::string_view kLeaveFullScreen = "\x1b[0m\x1b[?7h\x1b[?1049l\x1b[?25h";

// Remembers how to restore the terminal at `fd`.
void remember_terminal(int fd, const termios& saved);
// Forgets it once the dashboard restored the terminal itself.
void forget_terminal();
// Restores the remembered terminal now (signal-safe; does nothing when
// nothing is remembered).
void restore_remembered_terminal();

// The fatal-error hook: while installed, std::terminate and the crash signals
// (SEGV, BUS, FPE, ILL, ABRT) restore the terminal first, then run the
// handler that was there before. Removing it reinstates the previous
// handlers.
void install_crash_hook();
void remove_crash_hook();

// The resize notices: SIGWINCH writes a byte to a pipe whose read end the
// loop waits on. Opened on first use; -1 when the pipe cannot be made.
int resize_pipe_fd();
void drain_resize_pipe();

}  // namespace lmr::tui

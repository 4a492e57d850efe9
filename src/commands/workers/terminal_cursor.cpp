/*
 * Hides the cursor while a HiddenCursor lives, and swaps in signal handlers that show it again
 * before the process exits.
 */
#include "commands/workers/terminal_cursor.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>

namespace lmr::commands::workers {

namespace {

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

constexpr std::array<int, 2> kInterruptSignals{SIGINT, SIGTERM};
// Slot i keeps the old action of kInterruptSignals[i]. One set serves the whole process, so only
// one HiddenCursor may live at a time.
std::array<struct sigaction, kInterruptSignals.size()> g_previous{};

void on_interrupt(int) {
    // The - 1 leaves out the terminating zero byte.
    ssize_t ignored = ::write(STDERR_FILENO, kShowCursor, sizeof(kShowCursor) - 1);
    (void)ignored;
    ::_exit(130);
}

}  // namespace

void show_terminal_cursor(output::Console& console) { (void)console.err.write(kShowCursor); }

HiddenCursor::HiddenCursor(output::Console& console) : console_(console) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_interrupt;
    // Installed before the hide, so a signal in between still shows the cursor.
    for (std::size_t i = 0; i < kInterruptSignals.size(); ++i) sigaction(kInterruptSignals[i], &action, &g_previous[i]);
    (void)console_.err.write(kHideCursor);
}

HiddenCursor::~HiddenCursor() {
    show_terminal_cursor(console_);
    for (std::size_t i = 0; i < kInterruptSignals.size(); ++i) sigaction(kInterruptSignals[i], &g_previous[i], nullptr);
}

}  // namespace lmr::commands::workers

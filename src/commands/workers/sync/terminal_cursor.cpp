/*
 * Hides the cursor on standard error and shows it again by two routes: the destructor on a normal
 * way out, and bytes handed to SignalCleanup before the hide is written.
 */
#include "commands/workers/sync/terminal_cursor.hpp"

#include <unistd.h>

namespace lmr::commands::workers {

namespace {

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

}  // namespace

void show_terminal_cursor(output::Console& console) { (void)console.err.write(kShowCursor); }

HiddenCursor::HiddenCursor(output::Console& console)
    : console_(console), on_signal_(platform::SignalCleanup::write_bytes(STDERR_FILENO, kShowCursor)) {
    (void)console_.err.write(kHideCursor);
}

HiddenCursor::~HiddenCursor() {
    show_terminal_cursor(console_);
}

}  // namespace lmr::commands::workers

// The cursor of a live display on standard error. Whatever way the display
// ends (a normal return, an error, or SIGINT, SIGTERM, SIGHUP or SIGQUIT)
// the cursor is shown again: a terminal must never be left without one.
#pragma once

#include "output/console.hpp"
#include "platform/signal_cleanup.hpp"

namespace lmr::commands::workers {

// Writes ESC "[?25h" to standard error; a failure is ignored.
void show_terminal_cursor(output::Console& console);

// Hides the cursor for its lifetime. While it lives, a signal that ends the
// process shows the cursor first (platform/signal_cleanup); the process
// still ends by that signal. Dropped, it shows the cursor.
class HiddenCursor {
public:
    explicit HiddenCursor(output::Console& console);
    ~HiddenCursor();
    HiddenCursor(const HiddenCursor&) = delete;
    HiddenCursor& operator=(const HiddenCursor&) = delete;

private:
    output::Console& console_;
    platform::SignalCleanup on_signal_;
};

}  // namespace lmr::commands::workers

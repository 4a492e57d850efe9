// The cursor of a live display on standard error. Whatever way the display
// ends (a normal return, an error, Ctrl+C or SIGTERM) the cursor is shown
// again: a terminal must never be left without one.
#pragma once

#include "output/console.hpp"

namespace lmr::commands::workers {

// Writes ESC "[?25h" to standard error; a failure is ignored.
void show_terminal_cursor(output::Console& console);

// Hides the cursor for its lifetime. While it lives, SIGINT and SIGTERM show
// the cursor (with write(2), all a handler may do) and end the process with
// exit code 130; the handlers that were there before come back when it is
// dropped, and the cursor is shown.
class HiddenCursor {
public:
    explicit HiddenCursor(output::Console& console);
    ~HiddenCursor();
    HiddenCursor(const HiddenCursor&) = delete;
    HiddenCursor& operator=(const HiddenCursor&) = delete;

private:
    output::Console& console_;
};

}  // namespace lmr::commands::workers

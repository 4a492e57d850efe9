// Turning frames into terminal output: only the cells that changed since the
// last frame are written, as one run of escape sequences.
#pragma once

#include <string>

#include "tui/toolkit/buffer.hpp"

namespace lmr::tui {

// The SGR sequence that sets `style` from the default look.
std::string sgr_sequence(const CellStyle& style);

// The bytes that turn a screen showing `before` into one showing `after`
// (same size): cursor moves, looks and glyphs of the changed cells, and a
// final reset of the look when any was set.
std::string diff_frames(const Buffer& before, const Buffer& after);

// Keeps the last frame written, so each new one costs only its changes.
class FrameWriter {
public:
    // A blank buffer of `area` to draw the next frame into. When the size
    // changed, the next output clears the screen and writes every cell.
    Buffer& begin(Rect area);
    Buffer& current() { return next_; }
    // The bytes of the frame drawn since begin(); the frame becomes the last one.
    std::string finish();

private:
    Buffer last_;
    Buffer next_;
    bool full_ = true;
};

}  // namespace lmr::tui

// Removes terminal escape sequences from a byte stream, keeping only the text.
// The parser keeps its state between calls, so a sequence split across two
// writes is still recognised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lmr::output {

class EscapeStripper {
public:
    // Appends the text of `bytes` to `out`: escape sequences (CSI, OSC, DCS
    // and the like, two-byte escapes) and control characters other than
    // tab, line feed, form feed and carriage return are dropped.
    void strip(std::string_view bytes, std::string& out);

private:
    enum class State : std::uint8_t { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };
    State state_ = State::Ground;
    // Whether the string being skipped is an OSC, which BEL also ends.
    bool osc_ = false;
};

}  // namespace lmr::output

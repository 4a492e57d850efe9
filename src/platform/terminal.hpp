// The terminal under interactive prompts: raw mode while a prompt runs, and
// keys read one at a time. Prompts read keys from standard input and draw
// on standard error.
#pragma once

#include <termios.h>

#include <string>

#include "error/cli_error.hpp"

namespace lmr::platform {

bool is_terminal(int fd);

// Raw mode on a terminal for as long as the guard lives: no echo, no line
// editing, and keys such as Ctrl-C arrive as bytes instead of signals, so
// the prompt can put the terminal back before the program ends.
class RawMode {
public:
    static Step<RawMode> enter(int fd);
    RawMode(RawMode&& other) noexcept : fd_(other.fd_), saved_(other.saved_) { other.fd_ = -1; }
    RawMode& operator=(RawMode&&) = delete;
    ~RawMode();

private:
    RawMode(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
    int fd_;
    termios saved_;
};

enum class Key {
    Up,
    Down,
    Left,
    Right,
    Enter,
    Backspace,
    Tab,
    Escape,
    Interrupt,  // Ctrl-C
    EndOfInput, // Ctrl-D
    Char,       // a printable character, in `text`
    Other,
};

struct KeyPress {
    Key key = Key::Other;
    std::string text;  // the character's UTF-8 bytes, for Key::Char
};

// Reads one key from `fd` (a terminal in raw mode). Escape sequences of the
// arrow keys are decoded; an ESC that nothing follows at once is the Escape
// key; the end of the input is an error.
Step<KeyPress> read_key(int fd);

// The number of rows of the terminal at `fd`, or nothing.
std::optional<int> terminal_rows(int fd);
// The number of columns of the terminal at `fd`, or nothing.
std::optional<int> terminal_columns(int fd);

}  // namespace lmr::platform

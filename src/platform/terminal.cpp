/*
 * Turns terminal input into key presses, and switches the terminal's own line handling off and
 * back on. read_key blocks for a first byte, then maps it straight to a key or gathers the bytes
 * that belong with it, waiting up to 30 ms for each. It relies on the mode that RawMode::enter
 * sets and the guard's destructor undoes; without it, input arrives by the line.
 */
#include "platform/terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace lmr::platform {

namespace {

// One byte, or nothing when none arrives within `timeout_ms` (-1: wait).
Step<std::optional<unsigned char>> read_byte(int fd, int timeout_ms) {
    // A negative timeout skips the poll and lets read block, so an empty result comes only from a
    // timed wait.
    if (timeout_ms >= 0) {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, timeout_ms);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return std::unexpected(Cause::from_errno(errno));
        if (ready == 0) return std::optional<unsigned char>{};
    }
    unsigned char byte;
    for (;;) {
        ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) return std::optional<unsigned char>(byte);
        if (n == 0) return std::unexpected(Cause("end of input"));
        if (errno != EINTR) return std::unexpected(Cause::from_errno(errno));
    }
}

// The rest of an escape sequence after ESC. A lone ESC (nothing follows
// quickly) is the Escape key.
Step<KeyPress> read_escape(int fd) {
    auto next = read_byte(fd, 30);
    if (!next) return std::unexpected(next.error());
    if (!*next) return KeyPress{Key::Escape, {}};
    // Arrow keys arrive as ESC [ A or ESC O A, depending on the terminal's cursor key mode. Alt
    // with a letter sends ESC and that letter, which ends here as Other.
    if (**next != '[' && **next != 'O') return KeyPress{Key::Other, {}};
    // Parameters, then the final byte (0x40 to 0x7e) that names the key.
    for (int i = 0; i < 16; ++i) {
        auto b = read_byte(fd, 30);
        if (!b) return std::unexpected(b.error());
        if (!*b) break;
        unsigned char c = **b;
        // Bytes below 0x40 are parameters and are passed over: in ESC [ 1 ; 5 A the 1, the
        // semicolon and the 5 are skipped and A gives Up, so modifiers are lost.
        if (c >= 0x40 && c <= 0x7e) {
            switch (c) {
                case 'A':
                    return KeyPress{Key::Up, {}};
                case 'B':
                    return KeyPress{Key::Down, {}};
                case 'C':
                    return KeyPress{Key::Right, {}};
                case 'D':
                    return KeyPress{Key::Left, {}};
                default:
                    return KeyPress{Key::Other, {}};
            }
        }
    }
    return KeyPress{Key::Other, {}};
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

Step<RawMode> RawMode::enter(int fd) {
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) return std::unexpected(Cause::from_errno(errno));
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Without ICRNL, Enter arrives as a carriage return; without IXON, Ctrl-S and Ctrl-Q arrive as
    // bytes instead of pausing output.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    // read returns as soon as one byte is there and has no timeout of its own; the timed waits
    // come from poll.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSAFLUSH, &raw) != 0) return std::unexpected(Cause::from_errno(errno));
    return RawMode(fd, saved);
}

RawMode::~RawMode() {
    // A moved-from guard holds -1, so the settings are restored once. TCSAFLUSH also drops input
    // typed but not yet read.
    if (fd_ >= 0) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
}

Step<KeyPress> read_key(int fd) {
    auto first = read_byte(fd, -1);
    if (!first) return std::unexpected(first.error());
    unsigned char c = **first;
    switch (c) {
        case '\r':
        case '\n':
            return KeyPress{Key::Enter, {}};
        case '\t':
            return KeyPress{Key::Tab, {}};
        case 0x7f:
        case 0x08:
            return KeyPress{Key::Backspace, {}};
        case 0x03:
            return KeyPress{Key::Interrupt, {}};
        case 0x04:
            return KeyPress{Key::EndOfInput, {}};
        case 0x1b:
            return read_escape(fd);
        default:
            break;
    }
    // Control bytes without a key of their own, such as Ctrl-A (0x01).
    if (c < 0x20) return KeyPress{Key::Other, {}};
    KeyPress key{Key::Char, std::string(1, static_cast<char>(c))};
    // The continuation bytes of a multi-byte character follow at once.
    int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    // A first byte of 0xe2 makes `more` 2, for three bytes in all. If one is late, the text keeps
    // what came before it.
    for (int i = 0; i < more; ++i) {
        auto b = read_byte(fd, 30);
        if (!b) return std::unexpected(b.error());
        if (!*b) break;
        key.text.push_back(static_cast<char>(**b));
    }
    return key;
}

std::optional<int> terminal_rows(int fd) {
    winsize ws{};
    // A terminal whose size was never set reports 0, which counts as unknown.
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return std::nullopt;
    return static_cast<int>(ws.ws_row);
}

std::optional<int> terminal_columns(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
    return static_cast<int>(ws.ws_col);
}

}  // namespace lmr::platform

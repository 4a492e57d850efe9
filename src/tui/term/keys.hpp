// Key events decoded from the bytes a terminal in raw mode sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lmr::tui {

enum class KeyCode : std::uint8_t {
    Char,
    Enter,
    Esc,
    Backspace,
    Tab,
    BackTab,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F,  // a function key
    Other,
};

enum class KeyKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
    KeyCode code = KeyCode::Other;
    // The character of a Char key (UTF-8).
    std::string ch;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    KeyKind kind = KeyKind::Press;

    static KeyEvent character(std::string c, bool ctrl = false) {
        KeyEvent e;
        e.code = KeyCode::Char;
        e.ch = std::move(c);
        e.ctrl = ctrl;
        return e;
    }
    static KeyEvent of(KeyCode code) {
        KeyEvent e;
        e.code = code;
        return e;
    }
    bool is_char(std::string_view c) const { return code == KeyCode::Char && ch == c; }
};

// Decodes a byte stream into keys. An Esc byte may start a sequence, so a
// lone Esc is only reported once no more bytes followed it within the wait.
class KeyDecoder {
public:
    static constexpr std::chrono::milliseconds kEscWait{30};

    // Adds bytes read at `now`.
    void feed(std::string_view bytes, std::chrono::steady_clock::time_point now);
    // The next complete key, or nothing. A lone Esc (or an unfinished
    // sequence) comes out once `now` is past its wait.
    std::optional<KeyEvent> next(std::chrono::steady_clock::time_point now);
    // When the bytes held would be decided without more input.
    std::optional<std::chrono::steady_clock::time_point> deadline() const;

private:
    std::string pending_;
    std::chrono::steady_clock::time_point fed_at_{};
};

}  // namespace lmr::tui

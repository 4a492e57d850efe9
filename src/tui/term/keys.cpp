/*
 * Turns raw terminal bytes into key events. `feed` appends bytes and notes the time; `next`
 * decodes from the front of the buffer and gives one key a call, so it is called until it returns
 * nothing, and again by `deadline`. The decode functions keep no state: an unfinished sequence is
 * read again from its first byte when more has come.
 */
#include "tui/term/keys.hpp"

#include "base/utf8.hpp"

namespace lmr::tui {

namespace {

enum class Parse : std::uint8_t { Done, NeedMore, Invalid };

// `length` is how many bytes to drop from the front; it means nothing for NeedMore.
struct Decoded {
    Parse state = Parse::Invalid;
    KeyEvent key;
    std::size_t length = 0;
};

// The modifier parameter of CSI sequences: 1 + (shift 1, alt 2, ctrl 4).
void apply_modifiers(KeyEvent& key, int param) {
    if (param < 2) return;
    // ESC [1;6A has the parameter 6, so the bits are 5: shift and ctrl.
    int bits = param - 1;
    key.shift = bits & 1;
    key.alt = bits & 2;
    key.ctrl = bits & 4;
}

KeyCode final_key(char c) {
    switch (c) {
        case 'A': return KeyCode::Up;
        case 'B': return KeyCode::Down;
        case 'C': return KeyCode::Right;
        case 'D': return KeyCode::Left;
        case 'H': return KeyCode::Home;
        case 'F': return KeyCode::End;
        case 'Z': return KeyCode::BackTab;
        // Which function key it was is not kept.
        case 'P': case 'Q': case 'R': case 'S': return KeyCode::F;
        default: return KeyCode::Other;
    }
}

KeyCode tilde_key(int n) {
    switch (n) {
        case 1: case 7: return KeyCode::Home;
        case 2: return KeyCode::Insert;
        case 3: return KeyCode::Delete;
        case 4: case 8: return KeyCode::End;
        case 5: return KeyCode::PageUp;
        case 6: return KeyCode::PageDown;
        default: return n >= 11 ? KeyCode::F : KeyCode::Other;
    }
}

Decoded decode_csi(std::string_view b) {
    // b starts with ESC [
    std::size_t i = 2;
    // One zero to begin with, so params[0] exists even for ESC [A, and an omitted number reads as
    // 0.
    std::vector<int> params{0};
    for (; i < b.size(); ++i) {
        char c = b[i];
        if (c >= '0' && c <= '9') {
            params.back() = params.back() * 10 + (c - '0');
        } else if (c == ';') {
            params.push_back(0);
        } else if (c >= 0x40 && c <= 0x7e) {
            // For ESC [5~ the final byte is at index 3: params[0] is 5, giving PageUp, and the
            // length is 4.
            Decoded d{Parse::Done, {}, i + 1};
            if (c == '~') {
                d.key.code = tilde_key(params[0]);
            } else {
                d.key.code = final_key(c);
            }
            if (params.size() > 1) apply_modifiers(d.key, params[1]);
            if (c == 'Z') d.key.shift = true;
            return d;
        } else if (c < 0x20 || c > 0x7e) {
            // The offending byte is not counted in the length, so an Esc that breaks off a
            // sequence can start its own.
            return Decoded{Parse::Invalid, {}, i};
        }
    }
    return Decoded{Parse::NeedMore, {}, 0};
}

Decoded decode(std::string_view b) {
    unsigned char c0 = static_cast<unsigned char>(b[0]);
    if (c0 == 0x1b) {
        if (b.size() == 1) return Decoded{Parse::NeedMore, {}, 0};
        if (b[1] == '[') return decode_csi(b);
        if (b[1] == 'O') {
            if (b.size() < 3) return Decoded{Parse::NeedMore, {}, 0};
            return Decoded{Parse::Done, KeyEvent::of(final_key(b[2])), 3};
        }
        // Esc then a key: that key with Alt.
        Decoded inner = decode(b.substr(1));
        // With length 0 an invalid rest costs only the Esc; what follows is then decoded by
        // itself.
        if (inner.state != Parse::Done) return Decoded{inner.state, {}, 0};
        inner.key.alt = true;
        // ESC ESC [A becomes Alt+Up: 3 bytes for the inner key and 1 for the first Esc.
        inner.length += 1;
        return inner;
    }
    if (c0 == '\r' || c0 == '\n') return Decoded{Parse::Done, KeyEvent::of(KeyCode::Enter), 1};
    if (c0 == '\t') return Decoded{Parse::Done, KeyEvent::of(KeyCode::Tab), 1};
    if (c0 == 0x7f || c0 == 0x08) return Decoded{Parse::Done, KeyEvent::of(KeyCode::Backspace), 1};
    // Terminals send a zero byte for Ctrl+Space.
    if (c0 == 0) return Decoded{Parse::Done, KeyEvent::character(" ", true), 1};
    if (c0 < 0x20) {
        // Ctrl with a letter: 0x01 is Ctrl+A.
        return Decoded{Parse::Done, KeyEvent::character(std::string(1, static_cast<char>('a' + c0 - 1)), true), 1};
    }
    // The lead byte tells the length of the character. A stray continuation byte (0x80 to 0xBF)
    // counts as 1, so it is judged at once instead of waiting for more.
    std::size_t need = c0 < 0x80 ? 1 : c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 1;
    if (b.size() < need) return Decoded{Parse::NeedMore, {}, 0};
    Utf8Char ch = decode_utf8(b, 0);
    if (!ch.code_point) return Decoded{Parse::Invalid, {}, ch.length};
    return Decoded{Parse::Done, KeyEvent::character(std::string(b.substr(0, ch.length))), ch.length};
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::chrono::steady_clock::time_point now) {
    pending_.append(bytes);
    fed_at_ = now;
}

std::optional<KeyEvent> KeyDecoder::next(std::chrono::steady_clock::time_point now) {
    while (!pending_.empty()) {
        Decoded d = decode(pending_);
        if (d.state == Parse::Done) {
            pending_.erase(0, d.length);
            return d.key;
        }
        if (d.state == Parse::Invalid) {
            // At least one byte goes, or an invalid result of length 0 would loop forever.
            pending_.erase(0, std::max<std::size_t>(d.length, 1));
            continue;
        }
        // The wait runs from the last feed, so each new read extends it for everything held.
        if (now - fed_at_ < kEscWait) return std::nullopt;
        // Nothing more came: an Esc on its own; the rest is read afresh.
        if (pending_[0] == 0x1b) {
            pending_.erase(0, 1);
            return KeyEvent::of(KeyCode::Esc);
        }
        // Not an Esc, so a character cut short: its first byte is dropped without a key.
        pending_.erase(0, 1);
    }
    return std::nullopt;
}

std::optional<std::chrono::steady_clock::time_point> KeyDecoder::deadline() const {
    if (pending_.empty()) return std::nullopt;
    // At exactly this time `next` no longer waits, since it compares with `<`.
    return fed_at_ + kEscWait;
}

}  // namespace lmr::tui

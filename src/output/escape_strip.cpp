#include "output/escape_strip.hpp"

namespace lmr::output {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;

bool is_kept_control(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Text bytes: everything but ESC, the other C0 controls and DEL.
bool is_text(unsigned char c) { return (c >= 0x20 && c != 0x7F) || is_kept_control(c); }

}  // namespace

void EscapeStripper::strip(std::string_view bytes, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        unsigned char c = *p;
        switch (state_) {
            case State::Ground: {
                // Copy the run of plain text in one piece.
                const auto* run = p;
                while (p < end && is_text(*p)) ++p;
                out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
                if (p == end) return;
                if (*p == kEsc) state_ = State::Escape;
                ++p;  // other controls are dropped
                continue;
            }
            case State::Escape:
                if (c == '[') {
                    state_ = State::Csi;
                } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                    state_ = State::String;
                    osc_ = c == ']';
                } else if (c >= 0x20 && c <= 0x2F) {
                    state_ = State::EscapeIntermediate;
                } else if (c >= 0x30 && c <= 0x7E) {
                    state_ = State::Ground;
                } else if (c >= 0x80) {
                    state_ = State::Ground;
                    continue;  // not an escape after all: the byte is text
                }
                break;  // ESC restarts, other controls are dropped
            case State::EscapeIntermediate:
            case State::Csi: {
                // Parameters, intermediates and controls inside are dropped
                // until the final byte; ESC starts over.
                unsigned char first_final = state_ == State::Csi ? 0x40 : 0x30;
                if (c == kEsc) {
                    state_ = State::Escape;
                } else if (c >= first_final && c <= 0x7E) {
                    state_ = State::Ground;
                } else if (c >= 0x80) {
                    state_ = State::Ground;
                    continue;  // not part of a sequence: the byte is text
                }
                break;
            }
            case State::String:
                if (c == kEsc) {
                    state_ = State::StringEscape;
                } else if (c == kBel && osc_) {
                    state_ = State::Ground;
                }
                break;
            case State::StringEscape:
                if (c == '\\') {
                    state_ = State::Ground;
                    break;
                }
                // An ESC that is not a terminator ends the string and starts
                // a new sequence.
                state_ = State::Escape;
                continue;
        }
        ++p;
    }
}

}  // namespace lmr::output

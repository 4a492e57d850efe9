#include "output/sanitize.hpp"

namespace lmr::output {

namespace {

// Line feed and tab keep their meaning in text that is shown.
bool is_dropped_control(std::string_view text, std::size_t i, std::size_t len) {
    return len > 0 && !(len == 1 && (text[i] == '\n' || text[i] == '\t'));
}

}  // namespace

std::size_t control_length_at(std::string_view text, std::size_t i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return 1;
    if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) return 2;
    return 0;
}

bool needs_sanitizing(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_dropped_control(text, i, control_length_at(text, i))) return true;
    }
    return false;
}

std::string sanitize_for_terminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_sanitized(out, text);
    return out;
}

void append_sanitized(std::string& out, std::string_view text) {
    // The text between dropped controls is copied a run at a time; only the
    // bytes that may start a control are looked at closely.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F && c != 0xC2) continue;
        std::size_t len = control_length_at(text, i);
        if (!is_dropped_control(text, i, len)) continue;
        out.append(text.substr(run, i - run));
        i += len - 1;
        run = i + 1;
    }
    out.append(text.substr(run));
}

std::string plain_cell(std::string_view text, bool terminal) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return terminal ? sanitize_for_terminal(out) : out;
}

std::string for_sink(std::string_view text, bool terminal) {
    return terminal ? sanitize_for_terminal(text) : std::string(text);
}

void append_for_sink(std::string& out, std::string_view text, bool terminal) {
    if (terminal) {
        append_sanitized(out, text);
    } else {
        out.append(text);
    }
}

}  // namespace lmr::output

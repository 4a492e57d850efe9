#include "output/sanitize.hpp"

#include <cstring>

#include "base/utf8.hpp"

namespace lmr::output {

std::size_t control_length_at(std::string_view text, std::size_t i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return 1;
    if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) return 2;
    return 0;
}

namespace {

// Line feed and tab keep their meaning in text that is shown.
bool is_dropped_control(std::string_view text, std::size_t i, std::size_t len) {
    return len > 0 && !(len == 1 && (text[i] == '\n' || text[i] == '\t'));
}

// What becomes of the character at `text[i]`: kept, dropped (a control
// other than line feed and tab) or replaced (an ill-formed sequence, which
// a terminal may read as an 8-bit control such as a lone 0x9B), and how
// many bytes it spans.
enum class Fate { Kept, Dropped, Replaced };
struct Span {
    Fate fate;
    std::size_t length;
};

// At a byte that is not printable ASCII.
Span span_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return {is_dropped_control(text, i, 1) ? Fate::Dropped : Fate::Kept, 1};
    const long n = utf8_sequence_length(text, i);
    if (n < 0) return {Fate::Replaced, static_cast<std::size_t>(-n)};
    // U+0080 to U+009F, the C1 controls.
    if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return {Fate::Dropped, 2};
    return {Fate::Kept, static_cast<std::size_t>(n)};
}

bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

bool needs_sanitizing(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (is_plain(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        auto span = span_at(text, i);
        if (span.fate != Fate::Kept) return true;
        i += span.length;
    }
    return false;
}

// Text that comes from outside (the service, the docs host, files) must not
// be able to drive the terminal it reaches, nor forge lines of output that a
// script reads. This is the one place that decides what such text loses.
std::string sanitize_for_terminal(std::string_view text) {
    std::string out;
    append_sanitized(out, text);
    return out;
}

namespace {

// Walks `text` as it is shown: `keep(from, to)` for each run kept as it is,
// `replace()` for each ill-formed sequence; dropped controls are skipped.
// Only the bytes that may start a control or an ill-formed sequence are
// looked at closely.
template <class Keep, class Replace>
void walk(std::string_view text, Keep keep, Replace replace) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (is_plain(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        auto span = span_at(text, i);
        if (span.fate != Fate::Kept) {
            keep(run, i);
            if (span.fate == Fate::Replaced) replace();
            run = i + span.length;
        }
        i += span.length;
    }
    keep(run, text.size());
}

}  // namespace

void append_sanitized(std::string& out, std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    // Written in place, in room for the most the text can become (each
    // byte a lone one shown as three): only what is written is touched, and
    // a text whose every other byte is replaced costs no append for each.
    const std::size_t start = out.size();
    // The length is ours to give: this library's resize_and_overwrite may
    // hand the callback the grown capacity in place of the size asked for.
    out.resize_and_overwrite(start + kReplacement.size() * text.size(), [&](char* data, std::size_t) {
        char* at = data + start;
        walk(
            text,
            [&](std::size_t from, std::size_t to) {
                // A short run between replacements is copied byte by byte.
                if (to - from <= 8) {
                    for (std::size_t k = from; k < to; ++k) *at++ = text[k];
                    return;
                }
                std::memcpy(at, text.data() + from, to - from);
                at += to - from;
            },
            [&] {
                for (const char b : kReplacement) *at++ = b;
            });
        return static_cast<std::size_t>(at - data);
    });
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

#include "output/sanitize.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"
#include "output/plain_ascii.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
[[gnu::always_inline]] inline Span span_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return {is_dropped_control(text, i, 1) ? Fate::Dropped : Fate::Kept, 1};
    const long n = utf8_sequence_length(text, i);
    if (n < 0) return {Fate::Replaced, static_cast<std::size_t>(-n)};
    // U+0080 to U+009F, the C1 controls.
    if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return {Fate::Dropped, 2};
    return {Fate::Kept, static_cast<std::size_t>(n)};
}

// The rule as a machine over bytes, for the long runs that need nothing:
// each state is a shift, and a byte's row holds at that shift the state it
// leads to, so that a step is a load and a shift (six bits a state, ten
// states in 64 bits). Stop, at shift 0, is where every row leads from it:
// a control other than line feed and tab, a C1 control, or a byte that no
// well-formed character has there.
enum : unsigned {
    kStop = 0,
    kText = 6,       // between characters
    kNeed1 = 12,     // a continuation byte to go
    kNeed2 = 18,
    kNeed3 = 24,
    kAfterE0 = 30,   // A0 to BF, then one more: no overlong forms
    kAfterED = 36,   // 80 to 9F, then one more: no surrogates
    kAfterF0 = 42,   // 90 to BF, then two more: no overlong forms
    kAfterF4 = 48,   // 80 to 8F, then two more: nothing past U+10FFFF
    kAfterC2 = 54,   // A0 to BF: 80 to 9F are the C1 controls
};

constexpr std::array<std::uint64_t, 256> kRows = [] {
    std::array<std::uint64_t, 256> rows{};
    auto on = [&](unsigned state, int from, int to, unsigned next) {
        for (int b = from; b <= to; ++b) rows[static_cast<std::size_t>(b)] |= std::uint64_t{next} << state;
    };
    on(kText, '\t', '\n', kText);
    on(kText, 0x20, 0x7E, kText);
    on(kText, 0xC2, 0xC2, kAfterC2);
    on(kText, 0xC3, 0xDF, kNeed1);
    on(kText, 0xE0, 0xE0, kAfterE0);
    on(kText, 0xE1, 0xEC, kNeed2);
    on(kText, 0xED, 0xED, kAfterED);
    on(kText, 0xEE, 0xEF, kNeed2);
    on(kText, 0xF0, 0xF0, kAfterF0);
    on(kText, 0xF1, 0xF3, kNeed3);
    on(kText, 0xF4, 0xF4, kAfterF4);
    on(kNeed1, 0x80, 0xBF, kText);
    on(kNeed2, 0x80, 0xBF, kNeed1);
    on(kNeed3, 0x80, 0xBF, kNeed2);
    on(kAfterE0, 0xA0, 0xBF, kNeed1);
    on(kAfterED, 0x80, 0x9F, kNeed1);
    on(kAfterF0, 0x90, 0xBF, kNeed2);
    on(kAfterF4, 0x80, 0x8F, kNeed2);
    on(kAfterC2, 0xA0, 0xBF, kText);
    return rows;
}();

// Only the low six bits of a state count; the rest is what the row held
// for other states.
inline std::uint64_t step(std::uint64_t state, unsigned char byte) { return kRows[byte] >> (state & 63); }
inline bool is(std::uint64_t state, unsigned which) { return (state & 63) == which; }

#ifdef __SSE2__
// Whether the 16 bytes at `p` are all printable ASCII: compared as signed
// bytes, controls and every byte from 0x80 lie below a space.
inline bool plain_block(const unsigned char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
    return _mm_movemask_epi8(stops) == 0;
}
#endif

// The first byte from `i`, which stands at a character's start, that a
// terminal is not shown as it is: a control other than line feed and tab,
// or the start of an ill-formed sequence; the text's end when none is.
// Sixteen bytes a step, plain ASCII in one look where the processor
// allows, the rest through the machine with no branch a byte.
[[gnu::noinline]] std::size_t kept_run_end(std::string_view text, std::size_t i) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::uint64_t state = kText;
    // Where the character the machine is in began.
    std::size_t start = i;
    // Byte by byte to `to`: the stop's character start, or nothing.
    auto bytewise = [&](std::size_t to) -> bool {
        for (; i < to; ++i) {
            if (is(state, kText)) start = i;
            state = step(state, bytes[i]);
            if (is(state, kStop)) return true;
        }
        return false;
    };
    // Text that is changed at all is most often changed again soon after:
    // a short way byte by byte first, so that a run of faults costs no
    // block each.
    if (bytewise(std::min(size, i + 16))) return start;
    bool blocks = false;
    while (size - i >= 16) {
#ifdef __SSE2__
        if (is(state, kText) && plain_block(bytes + i)) {
            i += 16;
            blocks = true;
            continue;
        }
#endif
        std::uint64_t next = state;
#pragma GCC unroll 16
        for (std::size_t k = 0; k < 16; ++k) next = step(next, bytes[i + k]);
        if (is(next, kStop)) break;
        state = next;
        i += 16;
        blocks = true;
    }
    // A character the last block cut began before it.
    if (blocks) {
        start = i;
        if (!is(state, kText)) {
            while ((bytes[start - 1] & 0xC0) == 0x80) --start;
            --start;
        }
    }
    if (bytewise(size)) return start;
    return is(state, kText) ? size : start;
}

// The longest text looked at whole before the machine, four blocks: a
// table's cell is shorter, and a longer text of non-ASCII soon costs the
// machine, sixteen bytes a step, less than a walk of every byte.
constexpr std::size_t kShortText = 64;

// Whether the machine, walked over the `n` bytes at `p` from between
// characters, ends between characters: it never stopped, since nothing
// leads out of Stop. No branch a byte, as in a block.
inline bool walks_through(const unsigned char* p, std::size_t n) {
    std::uint64_t state = kText;
    for (std::size_t k = 0; k < n; ++k) state = step(state, p[k]);
    return is(state, kText);
}

// kept_run_end from the text's start, where a short text, such as a
// table's cell, most often needs nothing: a few words tell plain ASCII at
// once, and one walk without a branch a byte the rest, where the machine
// would stop to look at each of its first bytes.
inline std::size_t kept_prefix_end(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (text.size() <= kShortText && (is_plain_ascii(bytes, text.size()) || walks_through(bytes, text.size()))) {
        return text.size();
    }
    return kept_run_end(text, 0);
}

}  // namespace

bool needs_sanitizing(std::string_view text) { return kept_prefix_end(text) != text.size(); }

std::string sanitize_for_terminal(std::string_view text) {
    std::string out;
    append_sanitized(out, text);
    return out;
}

void append_sanitized(std::string& out, std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t i = kept_prefix_end(text);
    // Text that needs nothing, the usual case, is appended as it is.
    if (i == text.size()) {
        out.append(text);
        return;
    }
    // Past the first change, written in place in room for the most the
    // rest can become (each byte a lone one shown as three): only what is
    // written is touched, and a text whose every other byte is replaced
    // costs no append for each.
    const std::size_t start = out.size();
    // The length is ours to give: this library's resize_and_overwrite may
    // hand the callback the grown capacity in place of the size asked for.
    out.resize_and_overwrite(start + i + kReplacement.size() * (text.size() - i), [&](char* data, std::size_t) {
        char* at = data + start;
        std::memcpy(at, text.data(), i);
        at += i;
        while (i < text.size()) {
            const Span span = span_at(text, i);
            if (span.fate == Fate::Replaced) {
                for (const char b : kReplacement) *at++ = b;
            }
            i += span.length;
            const std::size_t run = kept_run_end(text, i);
            // A short run between changes is copied byte by byte.
            if (run - i <= 8) {
                for (std::size_t k = i; k < run; ++k) *at++ = text[k];
            } else {
                std::memcpy(at, text.data() + i, run - i);
                at += run - i;
            }
            i = run;
        }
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

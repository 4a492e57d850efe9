#include "output/sanitize.hpp"

#include <cstring>

#include "base/utf8.hpp"
#include "base/utf8_block.hpp"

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

// The first byte from `i`, which stands at a character's start, that a
// terminal is not shown as it is: a control other than line feed and tab,
// or the start of an ill-formed sequence; the text's end when none is.
// Sixteen bytes at a time where the processor allows, so that text which
// needs nothing costs a few instructions a block, not a few a byte.
std::size_t kept_run_end(std::string_view text, std::size_t i) {
    // Text that is changed at all is often changed all along: the first
    // character alone first, so that a run of faults costs no block each.
    if (i < text.size() && !is_plain(static_cast<unsigned char>(text[i]))) {
        const Span span = span_at(text, i);
        if (span.fate != Fate::Kept) return i;
        i += span.length;
    }
    const char* const begin = text.data();
    const char* p = begin + i;
    const char* const end = begin + text.size();
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    while (end - p >= 16) {
        // Plain ASCII first: compared as signed bytes, controls and every
        // byte from 0x80 lie below a space.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, del))) == 0) {
            p += 16;
            continue;
        }
        const Utf8Block block = utf8_block(p, [](const Utf8BlockBytes& b) {
            const unsigned controls = (b.below(0x20) & ~b.high() & ~b.equal('\t') & ~b.equal('\n')) | b.equal(0x7F);
            // U+0080 to U+009F, marked at their second byte.
            const unsigned c1 = (b.equal(0xC2) << 1) & b.below(0xA0);
            return controls | c1;
        });
        p += block.clean;
        if (block.clean < 16 && !block.cut) return static_cast<std::size_t>(p - begin);
    }
#endif
    for (std::size_t k = static_cast<std::size_t>(p - begin); k < text.size();) {
        if (is_plain(static_cast<unsigned char>(text[k]))) {
            ++k;
            continue;
        }
        const Span span = span_at(text, k);
        if (span.fate != Fate::Kept) return k;
        k += span.length;
    }
    return text.size();
}

}  // namespace

bool needs_sanitizing(std::string_view text) { return kept_run_end(text, 0) != text.size(); }

std::string sanitize_for_terminal(std::string_view text) {
    std::string out;
    append_sanitized(out, text);
    return out;
}

void append_sanitized(std::string& out, std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t i = kept_run_end(text, 0);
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

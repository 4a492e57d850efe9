// Well-formed UTF-8 checked sixteen bytes at a time, for the scanners that
// pass over long runs of text which needs no look of its own: the JSON
// string readers (records/string_runs) and the terminal's sanitiser
// (output/sanitize). Each names the bytes that stop it; what makes a
// character whole and valid is decided here once.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>

#include <bit>

namespace lmr {

// The sixteen bytes of one block, one bit a byte for what a scanner asks.
// Compared as signed bytes, those from 0x80 are negative, in their order,
// and below every ASCII byte.
class Utf8BlockBytes {
public:
    explicit Utf8BlockBytes(const char* p) : bytes_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) {}
    unsigned below(int c) const {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes_, _mm_set1_epi8(static_cast<char>(c)))));
    }
    unsigned equal(int c) const {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes_, _mm_set1_epi8(static_cast<char>(c)))));
    }
    // The bytes from 0x80.
    unsigned high() const { return static_cast<unsigned>(_mm_movemask_epi8(bytes_)); }

private:
    __m128i bytes_;
};

struct Utf8Block {
    // How many bytes from the block's start are whole valid characters,
    // none of them stopped.
    int clean;
    // Whether only a character that the block cuts short ended it: the
    // bytes from `clean` on may well be valid, read with what follows.
    bool cut;
};

// Over the 16 bytes at `p`, which stands at a character's start: whole
// valid UTF-8 characters up to the first byte that is anything else, that
// `stops(bytes)` marks (one bit a byte; a mark on a character's later byte
// stops the scan at its lead) or that leads a character the block cuts
// short. A multi-byte character is valid when continuation bytes stand
// exactly where its lead calls for them and its second byte lies in the
// lead's range.
template <class Stops>
inline Utf8Block utf8_block(const char* p, Stops stops) {
    const Utf8BlockBytes bytes(p);
    const unsigned high = bytes.high();
    const unsigned continuation = bytes.below(0xC0);
    const unsigned lead2 = bytes.below(0xE0) & ~bytes.below(0xC2);
    const unsigned lead3 = bytes.below(0xF0) & ~bytes.below(0xE0);
    const unsigned lead4 = bytes.below(0xF5) & ~bytes.below(0xF0);
    const unsigned no_lead = high & ~(continuation | lead2 | lead3 | lead4);
    const unsigned called = (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | (lead4 << 1) | (lead4 << 2) | (lead4 << 3);
    // No overlong forms (after E0 from A0, after F0 from 90), no surrogates
    // (after ED below A0), nothing past U+10FFFF (after F4 below 90).
    const unsigned below_a0 = bytes.below(0xA0);
    const unsigned below_90 = bytes.below(0x90);
    const unsigned bad_second = ((bytes.equal(0xE0) << 1) & below_a0) | ((bytes.equal(0xED) << 1) & continuation & ~below_a0) |
                                ((bytes.equal(0xF0) << 1) & below_90) | ((bytes.equal(0xF4) << 1) & continuation & ~below_90);
    // Continuations called for past the block show as faults past it; the
    // bit past the last byte ends every scan.
    const unsigned faults = (stops(bytes) & 0xFFFF) | no_lead | (continuation ^ called) | bad_second | (1U << 16);
    const int first = std::countr_zero(faults);
    const bool cut = first == 16 && ((called >> 16) & 1) != 0;
    if (((called >> first) & 1) == 0) return {first, cut};
    // The fault lies inside a character: the text ends before its lead.
    int lead = first - 1;
    while ((continuation >> lead) & 1) --lead;
    return {lead, cut};
}

}  // namespace lmr
#endif

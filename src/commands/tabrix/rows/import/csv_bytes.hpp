// The bytes the CSV reading looks for, marked one bit a byte over a stretch
// of 64: both the reader, which cuts fields, and the framer, which only
// finds where records end, work from these marks rather than byte by byte.
#pragma once

#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lmr::commands::tabrix::import {

struct CsvByteMarks {
    std::uint64_t commas = 0;
    std::uint64_t quotes = 0;
    std::uint64_t feeds = 0;    // LF
    std::uint64_t returns = 0;  // CR
    std::uint64_t high = 0;     // bytes of multi-byte characters
};

// The marks of the 64 bytes from `p`, all of which must be readable.
inline CsvByteMarks mark_csv_bytes(const char* p) {
    CsvByteMarks m;
#ifdef __SSE2__
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    auto bits = [](__m128i v, unsigned k) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * k); };
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        m.commas |= bits(_mm_cmpeq_epi8(bytes, comma), k);
        m.quotes |= bits(_mm_cmpeq_epi8(bytes, quote), k);
        m.feeds |= bits(_mm_cmpeq_epi8(bytes, lf), k);
        m.returns |= bits(_mm_cmpeq_epi8(bytes, cr), k);
        m.high |= bits(bytes, k);
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c == ',') m.commas |= bit;
        if (c == '"') m.quotes |= bit;
        if (c == '\n') m.feeds |= bit;
        if (c == '\r') m.returns |= bit;
        if (c >= 0x80) m.high |= bit;
    }
#endif
    return m;
}

}  // namespace lmr::commands::tabrix::import

#include "records/string_runs.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "base/utf8.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lmr::records::detail {

namespace {

constexpr std::array<char, 256> kEscapes = [] {
    std::array<char, 256> table{};
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    table['b'] = '\b';
    table['f'] = '\f';
    table['n'] = '\n';
    table['r'] = '\r';
    table['t'] = '\t';
    return table;
}();

constexpr std::array<std::int8_t, 256> kHexDigits = [] {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    return table;
}();

inline unsigned char byte_at(const char* p) { return static_cast<unsigned char>(*p); }

// The four hex digits at `p` as one UTF-16 unit, or -1 when one is no digit.
inline int hex4(const char* p) {
    const int a = kHexDigits[byte_at(p)];
    const int b = kHexDigits[byte_at(p + 1)];
    const int c = kHexDigits[byte_at(p + 2)];
    const int d = kHexDigits[byte_at(p + 3)];
    if ((a | b | c | d) < 0) return -1;
    return (a << 12) | (b << 8) | (c << 4) | d;
}

// What a byte leads: the length of its character (0 for a byte that leads
// none, ASCII too) and the range of the character's second byte.
struct Lead {
    std::uint8_t length;
    std::uint8_t lo;
    std::uint8_t hi;
};

constexpr std::array<Lead, 256> kLeads = [] {
    std::array<Lead, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const std::uint8_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        table[static_cast<std::size_t>(c)] = Lead{length, 0x80, 0xBF};
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    table[0xE0].lo = 0xA0;
    table[0xED].hi = 0x9F;
    table[0xF0].lo = 0x90;
    table[0xF4].hi = 0x8F;
    return table;
}();

// The length of the valid multi-byte character at `p` that ends by `end`,
// or 0.
inline int whole_character(const char* p, const char* end) {
    const Lead lead = kLeads[byte_at(p)];
    if (lead.length == 0 || end - p < lead.length) return 0;
    if (byte_at(p + 1) < lead.lo || byte_at(p + 1) > lead.hi) return 0;
    for (int i = 2; i < lead.length; ++i) {
        if ((byte_at(p + i) & 0xC0) != 0x80) return 0;
    }
    return lead.length;
}

inline bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The first byte from `p` that a string reader must look at: a quote, a
// backslash, a control character or a non-ASCII byte. Sixteen bytes at a
// time where the processor allows, else eight.
const char* skip_plain(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Compared as signed bytes, both control characters and non-ASCII
        // bytes (0x80 and up, negative) lie below a space.
        __m128i stop = _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (int mask = _mm_movemask_epi8(stop); mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::uint64_t quote = w ^ (ones * '"');
        std::uint64_t backslash = w ^ (ones * '\\');
        if ((((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | w) & highs) break;
        p += 8;
    }
    while (p < end && is_plain(byte_at(p))) ++p;
    return p;
}

#ifdef __SSE2__
// Whether the 16 bytes at `p` are eight one-letter escapes (a log of empty
// lines, a text of quotes); with kWrite, what they stand for goes to `out`.
template <bool kWrite>
inline bool one_letter_escapes(const char* p, char* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i backslashes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    const __m128i b = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('b'));
    const __m128i f = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('f'));
    const __m128i n = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('n'));
    const __m128i r = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('r'));
    const __m128i t = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('t'));
    const __m128i letters = _mm_or_si128(_mm_or_si128(_mm_or_si128(b, f), _mm_or_si128(n, r)), t);
    const __m128i same = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/'))),
                                      backslashes);
    // A backslash on every even byte, the letter of an escape on every odd one.
    if ((_mm_movemask_epi8(backslashes) & 0x5555) != 0x5555) return false;
    if ((_mm_movemask_epi8(_mm_or_si128(letters, same)) & 0xAAAA) != 0xAAAA) return false;
    if constexpr (kWrite) {
        // `"`, `\\` and `/` stand for themselves, the letters for controls.
        __m128i decoded = _mm_andnot_si128(letters, bytes);
        decoded = _mm_or_si128(decoded, _mm_and_si128(b, _mm_set1_epi8('\b')));
        decoded = _mm_or_si128(decoded, _mm_and_si128(f, _mm_set1_epi8('\f')));
        decoded = _mm_or_si128(decoded, _mm_and_si128(n, _mm_set1_epi8('\n')));
        decoded = _mm_or_si128(decoded, _mm_and_si128(r, _mm_set1_epi8('\r')));
        decoded = _mm_or_si128(decoded, _mm_and_si128(t, _mm_set1_epi8('\t')));
        // The odd bytes, packed into eight.
        decoded = _mm_srli_epi16(decoded, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(decoded, decoded));
    }
    return true;
}
#endif

#ifdef __SSE2__
// How many of the 16 bytes at `p`, which stands at a character's start, are
// text that needs no look of its own: plain bytes and whole valid UTF-8
// characters, up to the first byte that is anything else or leads a
// character the 16 bytes cut short. One bit a byte for each kind of byte; a
// multi-byte character is valid when continuation bytes stand exactly where
// its lead calls for them and its second byte lies in the lead's range.
inline int text_block(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Compared as signed bytes, those from 0x80 are negative, in their order,
    // and below every ASCII byte.
    const auto below = [&](int c) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(c)))));
    };
    const auto equal = [&](int c) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(c)))));
    };
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    const unsigned continuation = below(0xC0);
    const unsigned lead2 = below(0xE0) & ~below(0xC2);
    const unsigned lead3 = below(0xF0) & ~below(0xE0);
    const unsigned lead4 = below(0xF5) & ~below(0xF0);
    const unsigned stops = (below(0x20) & ~high) | equal('"') | equal('\\');
    const unsigned no_lead = high & ~(continuation | lead2 | lead3 | lead4);
    const unsigned called = (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | (lead4 << 1) | (lead4 << 2) | (lead4 << 3);
    // No overlong forms (after E0 from A0, after F0 from 90), no surrogates
    // (after ED below A0), nothing past U+10FFFF (after F4 below 90).
    const unsigned below_a0 = below(0xA0);
    const unsigned below_90 = below(0x90);
    const unsigned bad_second = ((equal(0xE0) << 1) & below_a0) | ((equal(0xED) << 1) & continuation & ~below_a0) |
                                ((equal(0xF0) << 1) & below_90) | ((equal(0xF4) << 1) & continuation & ~below_90);
    // Continuations called for past the block show as faults past it.
    const unsigned faults = stops | no_lead | (continuation ^ called) | bad_second | (1U << 16);
    const int first = std::countr_zero(faults);
    if (((called >> first) & 1) == 0) return first;
    // The fault lies inside a character: the text ends before its lead.
    int lead = first - 1;
    while ((continuation >> lead) & 1) --lead;
    return lead;
}
#endif

// From `p`, at a multi-byte character: characters one after another while
// they come, and the text between them sixteen bytes at a time. Stops at
// an ASCII byte after them, or at a byte that leads no whole valid
// character before `end`.
template <bool kWrite>
inline const char* characters(const char* p, const char* end, char*& out) {
    do {
#ifdef __SSE2__
        while (end - p >= 16) {
            const int n = text_block(p);
            if constexpr (kWrite) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
                out += n;
            }
            p += n;
            if (n < 16 || p == end || byte_at(p) < 0x80) break;
        }
        if (p == end || byte_at(p) < 0x80) break;
#endif
        const int length = whole_character(p, end);
        if (length == 0) break;
        if constexpr (kWrite) {
            if (end - p >= 4) {
                std::memcpy(out, p, 4);
            } else {
                std::memcpy(out, p, static_cast<std::size_t>(length));
            }
            out += length;
        }
        p += length;
    } while (p < end && byte_at(p) >= 0x80);
    return p;
}

// The one reading behind decode_run and check_run: with kWrite the decoded
// bytes go to `out`, else nothing is written.
template <bool kWrite>
const char* run(const char* p, const char* end, char*& out_at) {
    char* out = out_at;
    while (true) {
        // Plain bytes, sixteen at a time, each block stored before it is
        // looked at: the room holds as many bytes as are read, so a store
        // never passes it, and what lies past a stop is written over next.
#ifdef __SSE2__
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        bool stopped = false;
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if constexpr (kWrite) _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
            // Compared as signed bytes, both control characters and non-ASCII
            // bytes (0x80 and up, negative) lie below a space.
            const __m128i stop = _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                                              _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
            if (const int mask = _mm_movemask_epi8(stop); mask != 0) {
                const int n = std::countr_zero(static_cast<unsigned>(mask));
                p += n;
                if constexpr (kWrite) out += n;
                stopped = true;
                break;
            }
            p += 16;
            if constexpr (kWrite) out += 16;
        }
        if (!stopped)
#endif
        {
            while (p < end && is_plain(byte_at(p))) {
                if constexpr (kWrite) *out++ = *p;
                ++p;
            }
            if (p == end) break;
        }
        const unsigned char c = byte_at(p);
        if (c == '\\') {
            // Escapes, one after another while they come.
            do {
                if (end - p < 2) goto done;
                if (const char b = kEscapes[byte_at(p + 1)]; b != 0) {
                    if constexpr (kWrite) *out++ = b;
                    p += 2;
#ifdef __SSE2__
                    // A run of them goes eight at a time; the room holds
                    // sixteen bytes where sixteen are read.
                    if (end - p >= 16 && p[0] == '\\' && p[2] == '\\') {
                        while (end - p >= 16 && one_letter_escapes<kWrite>(p, out)) {
                            p += 16;
                            if constexpr (kWrite) out += 8;
                        }
                    }
#endif
                    continue;
                }
                if (p[1] != 'u' || end - p < 6) goto done;
                if (p[2] == '0' && p[3] == '0') {
                    // Latin-1, the most escaped of all: two digits to read.
                    const int high = kHexDigits[byte_at(p + 4)];
                    const int low = kHexDigits[byte_at(p + 5)];
                    if ((high | low) < 0) goto done;
                    if constexpr (kWrite) out = put_utf8(out, static_cast<std::uint32_t>((high << 4) | low));
                    p += 6;
                    continue;
                }
                const int unit = hex4(p + 2);
                if (unit < 0) goto done;
                std::uint32_t code_point = static_cast<std::uint32_t>(unit);
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    // A leading surrogate and its trailing one, whole here;
                    // anything else is left for the reader's own message.
                    if (unit >= 0xDC00 || end - p < 12 || p[6] != '\\' || p[7] != 'u') goto done;
                    const int low = hex4(p + 8);
                    if (low < 0xDC00 || low > 0xDFFF) goto done;
                    code_point = ((static_cast<std::uint32_t>(unit - 0xD800) << 10) | static_cast<std::uint32_t>(low - 0xDC00)) + 0x10000;
                    p += 6;
                }
                if constexpr (kWrite) out = put_utf8(out, code_point);
                p += 6;
            } while (p < end && *p == '\\');
            continue;
        }
        if (c < 0x80) break;
        p = characters<kWrite>(p, end, out);
        if (p < end && byte_at(p) >= 0x80) break;
    }
done:
    if constexpr (kWrite) out_at = out;
    return p;
}

}  // namespace

bool utf8_lead(unsigned char c, int& length, unsigned char& lo, unsigned char& hi) {
    const Lead lead = kLeads[c];
    length = lead.length;
    lo = lead.lo;
    hi = lead.hi;
    return lead.length != 0;
}

char escaped_byte(unsigned char c) { return kEscapes[c]; }

const char* skip_text(const char* p, const char* end) {
    char* none = nullptr;
    while (true) {
        p = skip_plain(p, end);
        if (p == end || byte_at(p) < 0x80) return p;
        p = characters<false>(p, end, none);
        if (p < end && byte_at(p) >= 0x80) return p;
    }
}

const char* decode_run(const char* p, const char* end, char*& out) { return run<true>(p, end, out); }

const char* check_run(const char* p, const char* end) {
    char* none = nullptr;
    return run<false>(p, end, none);
}

}  // namespace lmr::records::detail

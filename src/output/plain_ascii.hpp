// Whether a short text is printable ASCII alone (space to tilde), a word of
// eight bytes at a time: the terminal's sanitiser asks it first of a short
// text, such as a table's cell, which is most often nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lmr::output {

// Whether the eight bytes of `word` are all printable ASCII: each byte must
// gain the high bit by adding 0x60, which a byte below 0x80 does from a
// space up, and not by adding 1, which it does only at DEL. No byte from
// 0x80 passes, whatever the byte below carries into it (0x60 more keeps the
// high bit only up to 0x9F, 1 more loses it only from 0xFE); below 0x80
// nothing carries, so the rest are judged alone.
constexpr bool plain_word(std::uint64_t word) {
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    return ((word + 0x6060606060606060) & ~(word + 0x0101010101010101) & kHigh) == kHigh;
}

inline std::uint64_t word_at(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The `n` bytes at `p`, fewer than eight, gathered into one word whose other
// bytes are plain: two halves that overlap, or the first, middle and last
// byte, which are all there are of one to three.
inline std::uint64_t gathered_word(const unsigned char* p, std::size_t n) {
    constexpr std::uint64_t kSpaces = 0x2020202020202020;
    if (n >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, p, sizeof first);
        std::memcpy(&last, p + n - 4, sizeof last);
        return first | std::uint64_t{last} << 32;
    }
    if (n == 0) return kSpaces;
    return (kSpaces << 24) | p[0] | std::uint64_t{p[n / 2]} << 8 | std::uint64_t{p[n - 1]} << 16;
}

// Whether the `n` bytes at `p` are all printable ASCII: whole words, the
// last one overlapping the word before where `n` is not a multiple of eight.
inline bool is_plain_ascii(const unsigned char* p, std::size_t n) {
    if (n < 8) return plain_word(gathered_word(p, n));
    const unsigned char* last = p + n - 8;
    for (; p < last; p += 8) {
        if (!plain_word(word_at(p))) return false;
    }
    return plain_word(word_at(last));
}

}  // namespace lmr::output

#include "base/siphash.hpp"

#include <bit>
#include <cstring>

namespace lmr {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    State(std::uint64_t k0, std::uint64_t k1)
        : v0(k0 ^ 0x736f6d6570736575ull), v1(k1 ^ 0x646f72616e646f6dull), v2(k0 ^ 0x6c7967656e657261ull), v3(k1 ^ 0x7465646279746573ull) {}

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }

    void finish_rounds() {
        round();
        round();
        round();
    }

    std::uint64_t folded() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// A whole little-endian word in one load: a long text is hashed at the speed
// of the rounds, not of eight shifts a word.
std::uint64_t load_word(const unsigned char* p) {
    std::uint64_t m;
    std::memcpy(&m, p, sizeof m);
    if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
    return m;
}

std::uint64_t load_half(const unsigned char* p) {
    std::uint32_t m;
    std::memcpy(&m, p, sizeof m);
    if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
    return m;
}

// The last 0 to 7 bytes of the `n` at `p`, little-endian, in at most two
// loads: most keys of a table are short, and a byte at a time was most of
// what hashing one cost. Loads that overlap read the same bytes twice and
// give them the same places, so the OR is exact.
std::uint64_t load_tail(const unsigned char* p, std::size_t n, std::size_t rest) {
    const unsigned char* tail = p + (n - rest);
    if (n >= 8 && rest > 0) return load_word(p + n - 8) >> (8 * (8 - rest));
    if (rest >= 4) return load_half(tail) | (load_half(tail + rest - 4) << (8 * (rest - 4)));
    if (rest == 0) return 0;
    return std::uint64_t{tail[0]} | (std::uint64_t{tail[rest / 2]} << (8 * (rest / 2))) | (std::uint64_t{tail[rest - 1]} << (8 * (rest - 1)));
}

// Every whole word and the last one, which holds the tail and the length.
void absorb(State& s, std::string_view message) {
    const auto* p = reinterpret_cast<const unsigned char*>(message.data());
    const std::size_t n = message.size();
    const std::size_t whole = n & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) s.compress(load_word(p + i));
    s.compress(load_tail(p, n, n - whole) | (std::uint64_t{n & 0xFF} << 56));
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view message) {
    State s(k0, k1);
    absorb(s, message);
    s.v2 ^= 0xFF;
    s.finish_rounds();
    return s.folded();
}

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message) {
    State s(k0, k1);
    s.v1 ^= 0xEE;
    absorb(s, message);
    s.v2 ^= 0xEE;
    s.finish_rounds();
    SipHash128 out;
    out.low = s.folded();
    s.v1 ^= 0xDD;
    s.finish_rounds();
    out.high = s.folded();
    return out;
}

}  // namespace lmr

#include "base/siphash.hpp"

#include <bit>
#include <cstring>

namespace lmr {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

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
};

// A whole little-endian word in one load: a long ID is hashed at the speed
// of the rounds, not of eight shifts a word.
std::uint64_t load_word(const unsigned char* p) {
    std::uint64_t m;
    std::memcpy(&m, p, sizeof m);
    if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
    return m;
}

// The last 0 to 7 bytes, little-endian.
std::uint64_t load_tail(const unsigned char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
    return m;
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view message) {
    State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull, k1 ^ 0x7465646279746573ull};
    const auto* p = reinterpret_cast<const unsigned char*>(message.data());
    const std::size_t n = message.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) s.compress(load_word(p + i));
    s.compress(load_tail(p + i, n - i) | (std::uint64_t{n & 0xFF} << 56));
    s.v2 ^= 0xFF;
    for (int r = 0; r < 3; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace lmr

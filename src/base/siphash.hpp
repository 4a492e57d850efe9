// SipHash-1-3 (one compression round, three finalisation rounds). With a
// fixed key it names the OpenAPI cache file after its documentation base
// URL, so the names stay the same from one release to the next; with a key
// of the run's own it is the hash of every table of text from outside
// (`platform/keyed_hash`), which a sender that does not know the key cannot
// make collide.
#pragma once

#include <cstdint>
#include <string_view>

namespace lmr {

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view message);

// SipHash-1-3 with its 128-bit output: a digest that stands for a text
// where only "was it seen before" is asked of it.
struct SipHash128 {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message);

}  // namespace lmr

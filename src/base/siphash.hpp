// SipHash-1-3 (one compression round, three finalisation rounds). With a
// fixed key it names the OpenAPI cache file after its documentation base
// URL, so the names stay the same from one release to the next; with a key
// of the run's own it is the hash the dashboard's IDs carry, which a service
// that does not know the key cannot make collide.
#pragma once

#include <cstdint>
#include <string_view>

namespace lmr {

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view message);

}  // namespace lmr

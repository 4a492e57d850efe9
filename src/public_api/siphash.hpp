// SipHash-1-3 (one compression round, three finalisation rounds): the hash
// that names the OpenAPI cache file after its documentation base URL, so the
// names stay the same from one release to the next.
#pragma once

#include <cstdint>
#include <string_view>

namespace lmr::public_api {

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view message);

}  // namespace lmr::public_api

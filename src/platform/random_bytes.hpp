// Bytes from the system's random source, for what must differ from one run
// to the next and be known to no one outside the process.
#pragma once

#include <expected>
#include <span>

namespace lmr::platform {

// Fills all of `out` from getrandom(2), or from /dev/urandom where the
// system has no getrandom; the errno value of what failed last.
std::expected<void, int> fill_random(std::span<unsigned char> out);

}  // namespace lmr::platform

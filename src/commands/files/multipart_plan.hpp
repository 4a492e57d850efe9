// How a byte upload is cut into parts: about a thousandth of the size per
// part, kept between 5 MiB and 20 MiB, and never more than 1000 parts.
#pragma once

#include <cstdint>

#include "error/cli_error.hpp"

namespace lmr::commands::files {

inline constexpr std::uint64_t kMinPartSize = 5ULL * 1024 * 1024;
inline constexpr std::uint64_t kMaxPartSize = 20ULL * 1024 * 1024;
inline constexpr std::uint64_t kMaxParts = 1000;

// The part size for `size` bytes; an Api error when even the largest part
// would need more than 1000 of them.
Result<std::uint64_t> plan_multipart_parts(std::uint64_t size);

// The number of parts announced to the service: at least 1.
std::uint64_t multipart_part_count(std::uint64_t size, std::uint64_t part_size);

}  // namespace lmr::commands::files

/*
 * Works out in integer arithmetic how large the parts of an upload are and how many it takes; a
 * size that passes the planner, counted with the part size it returned, gives between 1 and 1000
 * parts.
 */
#include "commands/files/multipart_plan.hpp"

#include <algorithm>
#include <string>

namespace lmr::commands::files {

namespace {

// Rounds up without forming `a + b - 1`, which could wrap for large values; `b` must not be 0.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

Result<std::uint64_t> plan_multipart_parts(std::uint64_t size) {
    // 10 GiB gives 10737419 bytes per part and 1000 parts; 1 MiB is raised to the 5 MiB minimum
    // and goes as a single part.
    std::uint64_t part = std::clamp(ceil_div(size, kMaxParts), kMinPartSize, kMaxPartSize);
    if (ceil_div(size, part) > kMaxParts) {
        return fail(CliError::api("This upload would require more than " + std::to_string(kMaxParts) + " multipart requests.",
                                  "Try a smaller file, or use the raw public API if you need a custom multipart strategy."));
    }
    return part;
}

std::uint64_t multipart_part_count(std::uint64_t size, std::uint64_t part_size) {
    return std::max<std::uint64_t>(1, ceil_div(size, part_size));
}

}  // namespace lmr::commands::files

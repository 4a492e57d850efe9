#include "platform/large_blocks.hpp"

#include <malloc.h>

#include <climits>

namespace lmr::platform {

bool map_large_blocks_alone(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(INT_MAX)) return false;
    // Setting the bar fixes it: the allocator no longer raises it when a
    // mapped block is freed.
    return ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes)) == 1;
}

}  // namespace lmr::platform

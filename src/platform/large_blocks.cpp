#include "platform/large_blocks.hpp"

#include <malloc.h>

namespace lmr::platform {

bool return_free_heap(std::size_t at_least) {
    // Counting is cheap beside trimming, which walks every free block: most
    // rests follow work that freed only small ones.
    if (::mallinfo2().fordblks < at_least) return false;
    return ::malloc_trim(0) == 1;
}

}  // namespace lmr::platform

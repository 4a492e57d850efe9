#include "platform/large_blocks.hpp"

#include <malloc.h>

namespace lmr::platform {

HeapReturn::Allocator HeapReturn::system() {
    return Allocator{[] { return ::mallinfo2().fordblks; }, [] { (void)::malloc_trim(0); }};
}

bool HeapReturn::at_rest() {
    // Counting is cheap beside giving back, which walks every free block.
    // The mark is not lowered when the count falls: blocks taken into use
    // and freed again between two rests (the replies of every round) would
    // then count as growth, and be given back and faulted in again each time.
    if (allocator_.free_bytes() < after_last_ + at_least_) return false;
    allocator_.give_back();
    after_last_ = allocator_.free_bytes();
    return true;
}

}  // namespace lmr::platform

// What the C library's allocator keeps of large blocks once they are freed.
// It maps a block of its own only until one such block is freed, then raises
// that bar to the freed block's size (up to 32 MiB), so that later blocks of
// a few MiB come from the heap, where a freed block waits for the next one:
// cheap while blocks of that size keep coming (no fresh pages to fault in),
// but the process then holds them while it rests. A program that runs for
// hours and makes such blocks in bursts (the dashboard: every request that
// names a long ID) gives them back between bursts instead.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace lmr::platform {

// Gives the heap's free memory back to the system when there is something
// to give back: when the free memory the allocator counts has grown by at
// least `at_least` bytes since it was last given back.
//
// The count alone cannot tell: pages given back stay counted as free (the
// allocator keeps the blocks, only their pages go), so once the heap has
// held a large block the count stays high, and giving back at every rest
// would give back, at every rest, the pages that the next results fault in
// again. Growth since the last return is memory freed since then.
class HeapReturn {
public:
    // The allocator's count of free heap bytes, and its return of them.
    struct Allocator {
        std::function<std::size_t()> free_bytes;
        std::function<void()> give_back;
    };
    // The C library's allocator.
    static Allocator system();

    HeapReturn(std::size_t at_least, Allocator allocator = system()) : at_least_(at_least), allocator_(std::move(allocator)) {}

    // Asked when the program comes to rest after work that may have freed
    // memory; true when it gave memory back.
    bool at_rest();

private:
    std::size_t at_least_;
    Allocator allocator_;
    // The free bytes counted just after the last return.
    std::size_t after_last_ = 0;
};

}  // namespace lmr::platform

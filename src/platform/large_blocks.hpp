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

namespace lmr::platform {

// Gives the heap's free memory back to the system when it holds at least
// `at_least` bytes of it; true when it did.
bool return_free_heap(std::size_t at_least);

}  // namespace lmr::platform

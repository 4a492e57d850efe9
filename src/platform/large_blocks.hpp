// Where the C library's allocator takes large blocks from. By default it
// maps a block of its own only until one such block is freed, then raises
// that bar to the freed block's size (up to 32 MiB), so that later blocks of
// a few MiB come from the heap and stay held by the process after they are
// freed. A program that, while it runs for a long time, makes and drops
// blocks of megabytes (a long ID in every request body) would then hold the
// largest it ever made, over and over, as freed but unreturned memory.
#pragma once

#include <cstddef>

namespace lmr::platform {

// From now on, every block of at least `bytes` is mapped on its own and goes
// back to the system when freed; smaller ones come from the heap as before.
// False when the allocator refused the setting.
bool map_large_blocks_alone(std::size_t bytes);

}  // namespace lmr::platform

// Large buffers that are filled once from start to end (a reply body, the
// tape of a large value) ask for huge pages: one page fault then maps 2 MiB
// instead of 4 KiB, which on a virtual machine is most of what filling costs.
#pragma once

#include <cstddef>

namespace lmr::platform {

// A hint for the pages wholly inside [data, data + size), and for the one
// that starts less than a small page before `data`; ignored below a few
// megabytes and where the system does not offer huge pages.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace lmr::platform

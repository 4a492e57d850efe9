#include "platform/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace lmr::platform {

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    if (size < 2 * kHuge) return;
    constexpr std::uintptr_t kPage = 4096;
    auto start = reinterpret_cast<std::uintptr_t>(data);
    // A large allocation is mapped on its own, often from a huge-page
    // boundary with the allocator's few bytes of header first: the page that
    // holds them is the buffer's own, so its huge page is asked for too.
    auto begin = (start & ~(kHuge - 1)) + kPage > start ? start & ~(kHuge - 1) : (start + kHuge - 1) & ~(kHuge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end <= begin) return;
    // Only a hint: a kernel without transparent huge pages refuses it, and
    // the buffer works the same.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace lmr::platform

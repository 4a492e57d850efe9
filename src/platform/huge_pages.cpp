#include "platform/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace lmr::platform {

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    if (size < 2 * kHuge) return;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end <= begin) return;
    // Only a hint: a kernel without transparent huge pages refuses it, and
    // the buffer works the same.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace lmr::platform

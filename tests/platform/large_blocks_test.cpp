// The heap's free memory goes back to the system when something was freed
// since it last went back, not at every rest: pages given back stay counted
// as free by the allocator, and giving them back again at each rest would
// make the next results fault them in again.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/large_blocks.hpp"

namespace lmr::platform {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// An allocator whose count of free bytes the test sets, and which, given
// back, keeps counting what it gave back but `released`.
struct ScriptedAllocator {
    std::size_t free = 0;
    std::size_t released = 0;
    int given_back = 0;
    HeapReturn::Allocator view() {
        return {[this] { return free; }, [this] {
                    ++given_back;
                    free -= released;
                }};
    }
};

TEST(HeapReturn, GivesBackWhatWasFreedSinceItLastDid) {
    ScriptedAllocator heap;
    HeapReturn ret(kMiB, heap.view());
    struct Step {
        const char* what;
        std::size_t free;
        std::size_t released;
        bool gives_back;
    };
    const std::vector<Step> steps = {
        {"less than the growth free at first", kMiB - 1, 0, false},
        {"a large block freed at the top", 9 * kMiB, 8 * kMiB, true},
        {"nothing freed since", kMiB, 0, false},
        {"a large block freed inside the heap: its pages go, it stays counted", 5 * kMiB, 0, true},
        {"rests after it: still counted, nothing new", 5 * kMiB, 0, false},
        {"again", 5 * kMiB, 0, false},
        {"the freed blocks taken into use by a round", 2 * kMiB, 0, false},
        {"and freed again by its end", 5 * kMiB + kMiB / 2, 0, false},
        {"a round that freed a MiB more", 6 * kMiB, 0, true},
        {"and nothing after it", 6 * kMiB, 0, false},
    };
    for (const Step& s : steps) {
        heap.free = s.free;
        heap.released = s.released;
        const int before = heap.given_back;
        EXPECT_EQ(ret.at_rest(), s.gives_back) << s.what;
        EXPECT_EQ(heap.given_back - before, s.gives_back ? 1 : 0) << s.what;
    }
}

// With the C library's own allocator: a block freed inside the heap, whose
// pages go back while the block stays counted as free, is given back once,
// and the rests after it give nothing back.
TEST(HeapReturn, SystemAllocatorGivesABlockFreedInsideTheHeapBackOnce) {
    // A block freed large raises the bar for mapping blocks alone, so the
    // next ones come from the heap. Of two, the lower is inside the heap:
    // the other keeps it from being its top, which would simply shrink.
    void* volatile first = std::malloc(8 * kMiB);
    std::free(first);
    void* volatile a = std::malloc(4 * kMiB);
    void* volatile b = std::malloc(4 * kMiB);
    void* lower = std::less<void*>{}(a, b) ? a : b;
    void* upper = lower == a ? b : a;
    static_cast<char*>(lower)[0] = 1;
    const std::size_t free_before = ::mallinfo2().fordblks;
    std::free(lower);
    if (::mallinfo2().fordblks < free_before + 4 * kMiB) {
        std::free(upper);
        GTEST_SKIP() << "the C library mapped the blocks alone (its bar for that is set from outside)";
    }
    HeapReturn ret(kMiB);
    EXPECT_TRUE(ret.at_rest());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ret.at_rest()) << "rest " << i;
    std::free(upper);
}

}  // namespace
}  // namespace lmr::platform

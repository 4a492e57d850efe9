#include "platform/background_close.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace lmr::platform {
namespace {

// A descriptor handed over is closed by the closing thread: the read end of
// a pipe whose write end was handed over meets its end, as soon as it is
// closed. The read blocks until then; the test's own time limit ends a run
// where it never is. Several in a row are all closed.
TEST(BackgroundClose, ClosesEveryDescriptorHandedOver) {
    for (int i = 0; i < 3; ++i) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        close_in_background(ends[1]);
        char byte = 0;
        EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "the write end was closed";
        ::close(ends[0]);
    }
}

}  // namespace
}  // namespace lmr::platform

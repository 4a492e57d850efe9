#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace lmr::platform {

namespace {

bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// A descriptor that cannot be used the way `fd` is: write-only for standard
// input, read-only for the others; -1 when none can be had.
int holder_for(int fd) {
    const int mode = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    int held = ::open("/dev/null", mode | O_CLOEXEC | O_NOCTTY);
    if (held >= 0) return held;
    // No /dev/null (a bare container): one end of a pipe serves as well.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    int keep = fd == STDIN_FILENO ? ends[1] : ends[0];
    ::close(fd == STDIN_FILENO ? ends[0] : ends[1]);
    return keep;
}

}  // namespace

void hold_closed_standard_streams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (!is_closed(fd)) continue;
        int held = holder_for(fd);
        if (held < 0 || held == fd) continue;
        // Lower numbers are all open by now, so the holder normally takes
        // `fd` itself; otherwise it is moved there.
        (void)::dup3(held, fd, O_CLOEXEC);
        ::close(held);
    }
}

}  // namespace lmr::platform

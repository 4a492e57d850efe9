// A standard stream the program was started without keeps its number: what
// the program opens next (here a socket pair, as the HTTP client makes)
// lands elsewhere, and using the stream fails as on a closed one. Each case
// runs in a child process, whose descriptors it may close.
#include "platform/standard_streams.hpp"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lmr::platform {
namespace {

// Exit codes of the child, one per failed check.
enum : int { kOk = 0, kTaken = 10, kUsable = 11 };

// Only system calls in the child: it is a fork of a test process.
int closed_then_held(const std::vector<int>& closed) {
    for (int fd : closed) ::close(fd);
    hold_closed_standard_streams();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return kTaken;
    for (int fd : closed) {
        if (pair[0] == fd || pair[1] == fd) return kTaken;
        char byte = 'x';
        ssize_t n = fd == 0 ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1);
        if (n != -1 || errno != EBADF) return kUsable;
    }
    return kOk;
}

TEST(StandardStreams, AClosedStreamKeepsItsNumberAndCannotBeUsed) {
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 1, 2}, {1, 2}};
    for (const auto& closed : cases) {
        std::string shown;
        for (int fd : closed) shown += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + shown);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(closed_then_held(closed));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kOk);
    }
}

}  // namespace
}  // namespace lmr::platform

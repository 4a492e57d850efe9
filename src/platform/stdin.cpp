#include "platform/stdin.hpp"

#include <unistd.h>

#include <cerrno>

namespace lmr::platform {

Step<std::string> read_all_stdin() {
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        if (n == 0) return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace lmr::platform

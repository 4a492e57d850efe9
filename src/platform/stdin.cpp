#include "platform/stdin.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace lmr::platform {

Step<std::string> read_standard_input() {
    std::string out;
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n == 0) return out;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace lmr::platform

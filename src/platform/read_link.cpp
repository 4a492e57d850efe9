#include "platform/read_link.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lmr::platform {

std::expected<std::string, int> read_link_at(int dir, const char* name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
        if (n < 0) return std::unexpected(errno);
        // A target that fills the buffer may have been cut: read it again
        // into a larger one.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace lmr::platform

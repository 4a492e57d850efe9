#include "platform/random_bytes.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.hpp"

namespace lmr::platform {

namespace {

// Again after an interruption, and on after a short read: a signal may cut a
// request short once the pool is ready, and a large one is cut anyway. A call
// that gives nothing is no source at all (a sandbox's filter can answer 0
// for a call it forbids): asking again would never end.
std::expected<void, int> from_getrandom(std::span<unsigned char> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (got == 0) return std::unexpected(EIO);
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

std::expected<void, int> from_urandom(std::span<unsigned char> out) {
    UniqueFd fd;
    do {
        fd = UniqueFd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) return std::unexpected(errno);
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::read(fd.get(), out.data() + filled, out.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        // The device never ends; whatever does is no random source.
        if (got == 0) return std::unexpected(EIO);
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace

std::expected<void, int> fill_random(std::span<unsigned char> out) {
    // getrandom fails with ENOSYS on a kernel older than the call, or with
    // whatever a sandbox's filter answers for a call it forbids (0 bytes
    // among them); the device may still be there.
    if (from_getrandom(out)) return {};
    return from_urandom(out);
}

}  // namespace lmr::platform

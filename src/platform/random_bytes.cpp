#include "platform/random_bytes.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.hpp"

namespace lmr::platform {

namespace {

// How many calls in a row may be interrupted before the source counts as
// failed (with EINTR). A real signal interrupts a call once, not forever, so
// a few are enough for signals that happen to land on it; a call interrupted
// every time (a sandbox's seccomp filter can answer EINTR for good) would
// otherwise be asked again for good.
constexpr int kInterruptedTries = 4;

// Again after an interruption, within kInterruptedTries, and on after a
// short read: a signal may cut a request short once the pool is ready, and a
// large one is cut anyway. Bytes are progress and start the count afresh;
// only calls that give nothing count against it. A call that answers 0 is
// no source at all (a sandbox's filter can answer 0 for a call it forbids):
// asking again would never end.
template <typename Call>
std::expected<void, int> fill_from(std::span<unsigned char> out, Call call) {
    std::size_t filled = 0;
    int interrupted = 0;
    while (filled < out.size()) {
        const ssize_t got = call(out.data() + filled, out.size() - filled);
        if (got < 0) {
            if (errno == EINTR && ++interrupted < kInterruptedTries) continue;
            return std::unexpected(errno);
        }
        // The device never ends; whatever does is no random source.
        if (got == 0) return std::unexpected(EIO);
        filled += static_cast<std::size_t>(got);
        interrupted = 0;
    }
    return {};
}

std::expected<void, int> from_getrandom(std::span<unsigned char> out) {
    return fill_from(out, [](unsigned char* at, std::size_t size) { return ::getrandom(at, size, 0); });
}

std::expected<void, int> from_urandom(std::span<unsigned char> out) {
    UniqueFd fd;
    for (int tries = 0; tries < kInterruptedTries; ++tries) {
        fd = UniqueFd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
        if (fd.valid() || errno != EINTR) break;
    }
    if (!fd.valid()) return std::unexpected(errno);
    return fill_from(out, [&](unsigned char* at, std::size_t size) { return ::read(fd.get(), at, size); });
}

}  // namespace

std::expected<void, int> fill_random(std::span<unsigned char> out) {
    // getrandom fails with ENOSYS on a kernel older than the call, or with
    // whatever a sandbox's filter answers for a call it forbids (0 bytes or
    // EINTR every time among them); the device may still be there.
    if (from_getrandom(out)) return {};
    return from_urandom(out);
}

}  // namespace lmr::platform

#include "platform/descriptor_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace lmr::platform {

namespace {

constexpr std::size_t kKernelStep = std::size_t{1} << 20;

enum class Outcome { Done, Stopped, Unable };

// Copies by the kernel for as long as it can. Unable: it cannot (between
// these kinds of files) or failed; the caller goes on with a buffer.
Outcome copy_in_kernel(int in, int out, const std::function<bool(std::size_t)>& on_step) {
    struct stat st {};
    if (::fstat(in, &st) == 0 && S_ISFIFO(st.st_mode)) {
        // A pipe drains fastest through a large buffer of ours: splice into a
        // file moves a few pages a call, and a pipe of the default 64 KiB
        // wakes the reader for every few pages the writer puts in. The kernel
        // may refuse the larger pipe (a per-user limit); the copy goes on.
        (void)::fcntl(in, F_SETPIPE_SZ, static_cast<int>(kKernelStep));
        return Outcome::Unable;
    }
    bool copied_any = false;
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kKernelStep, 0);
        if (n > 0) {
            copied_any = true;
            if (!on_step(static_cast<std::size_t>(n))) return Outcome::Stopped;
            continue;
        }
        // Some files (those of /proc) say they are empty to the kernel's
        // copy: an end before the first byte is confirmed by a read.
        if (n == 0) return copied_any ? Outcome::Done : Outcome::Unable;
        if (errno == EINTR) continue;
        return Outcome::Unable;
    }
}

}  // namespace

std::expected<void, CopyFailure> copy_descriptor(int in, int out, std::span<char> buffer,
                                                 const std::function<bool(std::size_t)>& on_step) {
    switch (copy_in_kernel(in, out, on_step)) {
        case Outcome::Done:
        case Outcome::Stopped: return {};
        case Outcome::Unable: break;
    }
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(CopyFailure{CopyFailure::Side::Read, Cause::from_errno(errno)});
        }
        if (n == 0) return {};
        auto count = static_cast<std::size_t>(n);
        if (auto written = write_all(out, std::string_view(buffer.data(), count)); !written) {
            return std::unexpected(CopyFailure{CopyFailure::Side::Write, std::move(written.error())});
        }
        if (!on_step(count)) return {};
    }
}

}  // namespace lmr::platform

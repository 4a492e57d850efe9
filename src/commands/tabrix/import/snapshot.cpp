#include "commands/tabrix/import/snapshot.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/unique_fd.hpp"

namespace lmr::commands::tabrix::import {

namespace {

// Bytes of `from` appended to `to` by the kernel, without passing through
// this process, for as long as it can: the count. It cannot between some
// kinds of files (pipes, some file systems), and says so at once or ends
// early; the caller copies the rest.
Step<std::uint64_t> copy_in_kernel(int from, int to) {
    std::uint64_t total = 0;
    while (true) {
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            total += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) return total;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) return total;
        return std::unexpected(Cause::from_errno(errno));
    }
}

// Every byte of `from` appended to `to`: the count. What the kernel does not
// copy goes through a fixed buffer.
Step<std::uint64_t> copy_all(int from, int to) {
    auto copied = copy_in_kernel(from, to);
    if (!copied) return copied;
    std::vector<char> buffer(64 * 1024);
    std::uint64_t total = *copied;
    while (true) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        if (n == 0) return total;
        if (auto written = platform::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written) {
            return std::unexpected(std::move(written.error()));
        }
        total += static_cast<std::uint64_t>(n);
    }
}

}  // namespace

Result<CsvSnapshot> CsvSnapshot::create(const std::string& path, const EnvVars& env) {
    platform::UniqueFd input(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) return fail(CliError::io("Failed to open CSV " + path, Cause::from_errno(errno)));

    std::string pattern = env.non_empty("TMPDIR").value_or("/tmp");
    if (pattern.back() != '/') pattern += '/';
    pattern += ".tmpXXXXXX";
    platform::UniqueFd copy(::mkostemp(pattern.data(), O_CLOEXEC));
    if (copy.get() < 0) return fail(CliError::io("Failed to create a temporary CSV snapshot", Cause::from_errno(errno)));
    // Gone from the directory at once: only the descriptor keeps it.
    if (::unlink(pattern.c_str()) != 0) return fail(CliError::io("Failed to create a temporary CSV snapshot", Cause::from_errno(errno)));

    auto copied = copy_all(input.get(), copy.get());
    if (!copied) return fail(CliError::io("Failed to snapshot CSV " + path, std::move(copied.error())));
    return CsvSnapshot(std::move(copy), *copied);
}

}  // namespace lmr::commands::tabrix::import

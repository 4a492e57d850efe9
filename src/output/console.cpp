/*
 * Implements the descriptor sink with plain POSIX calls and sets up the console of the running
 * process.
 */
#include "output/console.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/stdin.hpp"
#include "platform/terminal.hpp"

namespace lmr::output {

FdSink::FdSink(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

std::optional<std::size_t> FdSink::columns() const {
    if (!terminal_) return std::nullopt;
    auto n = platform::terminal_columns(fd_);
    if (!n) return std::nullopt;
    return static_cast<std::size_t>(*n);
}

// The system may take only part of the text, so the loop drops what was taken and offers the rest:
// 10 bytes with 4 taken leaves 6.
Step<void> FdSink::write(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Cause::from_errno(errno));
        }
        // A write that takes nothing would otherwise be retried forever.
        if (n == 0) return std::unexpected(Cause("failed to write whole buffer"));
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Console& Console::process() {
    // The console keeps references to both sinks, so they are constructed before it and destroyed
    // after it.
    static FdSink out(1);
    static FdSink err(2);
    static Console console{out, err, ::isatty(0) == 1, EnvVars::process(), platform::read_all_stdin,
                            platform::is_standard_input};
    return console;
}

}  // namespace lmr::output

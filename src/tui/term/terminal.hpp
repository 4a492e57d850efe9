// The terminal the dashboard owns while it runs: keys come from its input,
// frames go to its output. The real one is standard input and standard
// error in raw mode on the alternate screen; tests use pipes.
#pragma once

#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/signal_cleanup.hpp"
#include "tui/toolkit/buffer.hpp"

namespace lmr::tui {

class Terminal {
public:
    virtual ~Terminal() = default;

    // Full-screen mode: raw input, the alternate screen, no cursor. A step
    // that fails undoes the ones before it.
    virtual Result<void> enter() = 0;
    // Back to the terminal as it was, stopping at the first step that fails.
    virtual Result<void> restore() = 0;

    // The screen's size now.
    virtual Rect size() = 0;
    // Writes all of `bytes` in one go.
    virtual Step<void> write(std::string_view bytes) = 0;

    // The descriptor to wait on for input, and the bytes waiting there (empty
    // at the end of input).
    virtual int input_fd() const = 0;
    virtual Step<std::string> read_input() = 0;
    // A descriptor that becomes readable when the screen was resized, or -1.
    virtual int resize_fd() const = 0;
    // Drains the resize notices.
    virtual void take_resize() = 0;
};

// Standard input and standard error, which must both be terminals.
class PosixTerminal : public Terminal {
public:
    PosixTerminal(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}
    ~PosixTerminal() override;

    Result<void> enter() override;
    Result<void> restore() override;
    Rect size() override;
    Step<void> write(std::string_view bytes) override;
    int input_fd() const override { return in_fd_; }
    Step<std::string> read_input() override;
    int resize_fd() const override;
    void take_resize() override;

private:
    int in_fd_;
    int out_fd_;
    bool entered_ = false;
    // While the terminal is ours: SIGINT, SIGTERM, SIGHUP or SIGQUIT from
    // outside put it back before the process ends.
    platform::SignalCleanup on_signal_;
};

}  // namespace lmr::tui

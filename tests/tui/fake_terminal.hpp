// A terminal made of a pipe for keys and a string for frames, with a hook
// called after every frame, so a test can answer what it sees; and one whose
// hook is called each time the loop looks at it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tui/term/terminal.hpp"

namespace lmr::tui::testing {

class FakeTerminal : public Terminal {
public:
    FakeTerminal() {
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~FakeTerminal() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }

    Result<void> enter() override {
        entered = true;
        return {};
    }
    Result<void> restore() override {
        restored = true;
        return {};
    }
    Rect size() override { return area; }
    Step<void> write(std::string_view bytes) override {
        output.append(bytes);
        ++frames;
        if (on_frame) on_frame();
        return {};
    }
    int input_fd() const override { return fds_[0]; }
    Step<std::string> read_input() override {
        char buf[256];
        ssize_t n = ::read(fds_[0], buf, sizeof buf);
        if (n < 0) return std::unexpected(Cause("read failed"));
        return std::string(buf, static_cast<std::size_t>(n));
    }
    int resize_fd() const override { return -1; }
    void take_resize() override {}

    // Keys as the terminal would send them.
    void type(std::string_view bytes) { (void)!::write(fds_[1], bytes.data(), bytes.size()); }

    Rect area{0, 0, 100, 30};
    std::string output;
    int frames = 0;
    bool entered = false;
    bool restored = false;
    std::function<void()> on_frame;

private:
    int fds_[2];
};

// A terminal that calls `on_wait` each time the loop looks at it: about to
// wait, with no finished request, key or tick left to handle, or between one
// finished request and the next. The test looks at what the dashboard holds
// there, moves its clock and types.
class WaitHookTerminal : public FakeTerminal {
public:
    int input_fd() const override {
        if (on_wait) on_wait();
        return FakeTerminal::input_fd();
    }
    std::function<void()> on_wait;
};

}  // namespace lmr::tui::testing

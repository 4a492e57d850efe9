// The system clipboard on Linux: a clipboard tool of the display server when
// there is a display, else the terminal's own clipboard sequence (OSC 52),
// which terminals and tmux forward to the desktop.
#pragma once

#include <functional>
#include <string_view>

#include "base/env.hpp"
#include "tui/app/state.hpp"

namespace lmr::tui {

class SystemClipboard : public Clipboard {
public:
    // `write_terminal` puts bytes on the dashboard's terminal.
    SystemClipboard(const EnvVars& env, std::function<bool(std::string_view)> write_terminal)
        : env_(env), write_terminal_(std::move(write_terminal)) {}

    std::expected<void, std::string> set_text(std::string_view text) override;

private:
    const EnvVars& env_;
    std::function<bool(std::string_view)> write_terminal_;
};

// The OSC 52 sequence that puts `text` on the clipboard.
std::string osc52_sequence(std::string_view text);

}  // namespace lmr::tui

// A yes/no question in the terminal: "y" or "n" answers, Enter takes the
// default. Esc and Ctrl-C fail the prompt (after the terminal is put back).
#pragma once

#include <string>

#include "error/cli_error.hpp"
#include "platform/select_prompt.hpp"

namespace lmr::platform {

struct ConfirmPrompt {
    std::string prompt;
    bool default_yes = false;
};

// The question on any key source and drawing target, on a terminal
// `columns` wide (0: unknown); the answer.
Step<bool> run_confirm(const ConfirmPrompt& prompt, const KeySource& next_key, const Draw& draw, int columns = 0);

// On the process's terminal: keys from standard input in raw mode, drawn
// with `draw` (standard error). Fails when standard input is no terminal.
Step<bool> confirm_on_terminal(const ConfirmPrompt& prompt, const Draw& draw);

}  // namespace lmr::platform

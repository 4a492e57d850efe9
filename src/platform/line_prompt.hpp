// A line of text asked for in the terminal: typed characters are echoed,
// Backspace removes the last one, Enter answers, and an empty answer takes
// the default shown in brackets. Ctrl-C or Ctrl-D fails the prompt (after
// the terminal is put back).
#pragma once

#include <string>

#include "error/cli_error.hpp"
#include "platform/select_prompt.hpp"

namespace lmr::platform {

struct LinePrompt {
    std::string prompt;
    // Shown after the prompt and taken for an empty answer; none when empty.
    // The caller hands it in printable.
    std::string default_answer;
};

// The prompt on any key source and drawing target, on a terminal `columns`
// wide (0: unknown); the answer.
Step<std::string> run_line_prompt(const LinePrompt& prompt, const KeySource& next_key, const Draw& draw,
                                  int columns = 0);

// On the process's terminal: keys from standard input in raw mode, drawn
// with `draw` (standard error). Fails when standard input is no terminal.
Step<std::string> line_prompt_on_terminal(const LinePrompt& prompt, const Draw& draw);

}  // namespace lmr::platform

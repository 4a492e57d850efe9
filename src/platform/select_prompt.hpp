// Choosing one item of a list in the terminal: arrow keys move, Enter
// chooses. There is no way to leave with no choice made: Esc and Ctrl-C fail
// the prompt (after the terminal is put back).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"
#include "platform/terminal.hpp"

namespace lmr::platform {

struct SelectPrompt {
    std::string prompt;
    std::vector<std::string> items;
    std::size_t default_index = 0;
    // The marker of the active item in bold green, when the stream has colour.
    bool colour = true;
};

using KeySource = std::function<Step<KeyPress>()>;
// Why a prompt left with Esc failed; it offers no way out without an answer.
inline constexpr std::string_view kQuitNotAllowed = "Quit not allowed in this case";
using Draw = std::function<Step<void>(std::string_view)>;

// The prompt itself, on any key source and drawing target; at most
// `rows` lines of the terminal are used, each cut to `columns` (0: the
// width is unknown, nothing is cut). Returns the chosen index.
Step<std::size_t> run_select(const SelectPrompt& prompt, const KeySource& next_key, const Draw& draw, int rows,
                             int columns = 0);

// On the process's terminal: keys from standard input in raw mode, drawn
// with `draw` (standard error). Fails when standard input is no terminal.
Step<std::size_t> select_on_terminal(const SelectPrompt& prompt, const Draw& draw);

}  // namespace lmr::platform

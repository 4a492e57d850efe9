// What the program says on standard error apart from results: the report of
// a failed command and the success, warning and hint lines. None of these
// fails: a write error on standard error is ignored.
#pragma once

#include <string_view>
#include <vector>

#include "error/cli_error.hpp"

namespace lmr {

namespace output {
struct Console;
}

// "error: <message>", one "hint:" line per line of the hint, and with
// `verbose` one "caused by:" line per underlying cause.
void report_error(output::Console& console, const CliError& error, bool verbose);

// "✔ <message>".
void print_success(output::Console& console, std::string_view message);
// "warning: <message>".
void print_warning(output::Console& console, std::string_view message);
// One "  hint: <text>" line holding the whole text.
void print_hint(output::Console& console, std::string_view text);

// A hint cut into its lines: at each line feed (a carriage return before it
// goes too); the text after the last line feed counts only when not empty.
std::vector<std::string_view> split_hint_lines(std::string_view hint);

}  // namespace lmr

// What the program says on standard error apart from results: the report of
// a failed command, the success, warning and hint lines and its prose lines.
// Apart from print_note these do not fail: a write error on standard error
// is ignored.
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

// The status lines and the program's prose lines each hold their text on
// one line: every control in it (line feed and carriage return included) is
// shown by its code point, "\u{1b}", and ill-formed UTF-8 as U+FFFD. A
// caller still names a user's word through shown_path, in_backticks or
// in_single_quotes; this is the net under a word or a reply it forgot.
// "✔ <message>".
void print_success(output::Console& console, std::string_view message);
// "warning: <message>".
void print_warning(output::Console& console, std::string_view message);
// One "  hint: <text>" line holding the whole text.
void print_hint(output::Console& console, std::string_view text);
// "<line>": one line of the program's own prose (progress, a plan's header,
// "No … found"); an empty `line` writes a blank line. The one door that
// tells of a failed write, for a command whose only output this line is.
Step<void> print_note(output::Console& console, std::string_view line);
// A blank line, then the note: set apart from the table above it.
Step<void> print_note_after_gap(output::Console& console, std::string_view line);

// A hint cut into its lines: at each line feed (a carriage return before it
// goes too); the text after the last line feed counts only when not empty.
std::vector<std::string_view> split_hint_lines(std::string_view hint);

}  // namespace lmr

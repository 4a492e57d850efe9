// Text that comes from outside (the service, the docs host, files) must not
// be able to drive the terminal it reaches, nor forge lines of output that a
// script reads. This is the one place that decides what such text loses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lmr::output {

// The length in bytes of the control character at `text[i]`: a C0 control,
// DEL, or a C1 control (U+0080 to U+009F, two bytes in UTF-8); 0 when the
// character there is not one.
std::size_t control_length_at(std::string_view text, std::size_t i);

// Whether sanitize_for_terminal would change `text`.
bool needs_sanitizing(std::string_view text);

// `text` without its control characters other than line feed and tab, and
// with each ill-formed UTF-8 sequence shown as U+FFFD, so that no escape
// sequence survives, not even an 8-bit one.
std::string sanitize_for_terminal(std::string_view text);
// The same appended to `out`.
void append_sanitized(std::string& out, std::string_view text);

// One cell of plain output (fields separated by tabs, one record a line):
// tab, line feed and carriage return become a space, so that a cell never
// breaks its row; on a terminal the other control characters are dropped as
// by sanitize_for_terminal. Written to a file or pipe, the cell is otherwise
// byte-exact.
std::string plain_cell(std::string_view text, bool terminal);

// Outside text written as a whole (a docs page, a reply printed as text):
// sanitised on a terminal, byte-exact elsewhere.
std::string for_sink(std::string_view text, bool terminal);
// The same appended to `out`.
void append_for_sink(std::string& out, std::string_view text, bool terminal);

}  // namespace lmr::output

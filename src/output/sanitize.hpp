// Text that comes from outside (the service, files) and is shown on a
// terminal in human output must not be able to drive the terminal.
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

// `text` without its control characters other than line feed and tab, so
// that no escape sequence survives.
std::string sanitize_for_terminal(std::string_view text);

}  // namespace lmr::output

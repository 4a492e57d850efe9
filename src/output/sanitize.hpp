// Text that comes from outside (the service, files) and is shown on a
// terminal in human output must not be able to drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace lmr::output {

// `text` without its C0 controls (except line feed and tab), DEL and C1
// controls (U+0080 to U+009F), so that no escape sequence survives.
std::string sanitize_for_terminal(std::string_view text);

}  // namespace lmr::output

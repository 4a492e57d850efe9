// Opening a web page in the user's default browser.
#pragma once

#include <string_view>

#include "error/cli_error.hpp"

namespace lmr::platform {

// Hands `url` to the desktop's opener (`xdg-open`) as one argument, never
// through a shell. Only http and https URLs are opened: whatever else a
// service might name (a file, a custom scheme that starts a program) is
// refused. Fails when the opener is missing or reports a failure.
Step<void> open_url(std::string_view url);

// Whether `url` is one that open_url hands to the opener.
bool is_web_url(std::string_view url);

}  // namespace lmr::platform

// A command text split into words the way a POSIX shell would split it,
// without expanding anything: white space separates words; single quotes
// keep everything; double quotes keep everything but a backslash before
// $ ` " \ or a line feed; outside quotes a backslash escapes the next
// character and a backslash-newline vanishes. Nothing is run or expanded:
// "$HOME", "*" and "~" stay as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lmr {

// None for an unterminated quote or a trailing lone backslash.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text);

}  // namespace lmr

// Standard input read whole, for the commands that take a JSON body or text
// piped into them, and whether a path the user names is that same input.
#pragma once

#include <filesystem>
#include <string>

#include "error/cli_error.hpp"

namespace lmr::platform {

// Everything up to the end of standard input, as bytes.
Step<std::string> read_all_stdin();

// Whether `path` leads to the very file standard input is open on (the same
// device and inode): /dev/stdin, /dev/fd/0, a FIFO's path, or a regular file
// that was also redirected into the process. A path or a standard input that
// cannot be looked at is not.
bool is_standard_input(const std::filesystem::path& path);

}  // namespace lmr::platform

// Standard input read whole, for the commands that take a JSON body or text
// piped into them.
#pragma once

#include <string>

#include "error/cli_error.hpp"

namespace lmr::platform {

// Everything up to the end of standard input, as bytes.
Step<std::string> read_all_stdin();

}  // namespace lmr::platform

// Reading the process's standard input as a whole.
#pragma once

#include <string>

#include "error/cli_error.hpp"

namespace lmr::platform {

// Every byte up to the end of standard input.
Step<std::string> read_standard_input();

}  // namespace lmr::platform

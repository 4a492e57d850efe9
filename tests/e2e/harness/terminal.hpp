// Runs lmr with a pseudo-terminal as its standard input, output and error
// (through util-linux `script`), for what the program does only on a
// terminal. The two output streams arrive merged in `out`, line ends as "\n".
#pragma once

#include <string>
#include <vector>

#include "sandbox.hpp"

namespace lmr::e2e {

// `program` is the lmr binary to run (lmr_binary() when empty).
RunResult run_in_terminal(const Sandbox& sandbox, const std::vector<std::string>& args, RunOptions options = {},
                          const std::string& program = {});

// `text` quoted for the POSIX shell.
std::string shell_quote(const std::string& text);

}  // namespace lmr::e2e

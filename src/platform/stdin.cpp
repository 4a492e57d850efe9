#include "platform/stdin.hpp"

#include <unistd.h>

#include "platform/atomic_file.hpp"

namespace lmr::platform {

Step<std::string> read_all_stdin() { return read_fd_bounded(STDIN_FILENO, kInputLimit); }

}  // namespace lmr::platform

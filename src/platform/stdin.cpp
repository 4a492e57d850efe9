/*
 * Hands descriptor 0 to the shared bounded reader, and compares two stat results to tell whether a
 * path is that same input.
 */
#include "platform/stdin.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.hpp"

namespace lmr::platform {

Step<std::string> read_all_stdin() { return read_fd_bounded(STDIN_FILENO, kInputLimit); }

bool is_standard_input(const std::filesystem::path& path) {
    struct stat input {};
    struct stat named {};
    // stat follows symbolic links, so a link to the input matches too.
    if (::fstat(STDIN_FILENO, &input) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return input.st_dev == named.st_dev && input.st_ino == named.st_ino;
}

}  // namespace lmr::platform

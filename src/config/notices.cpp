#include "config/notices.hpp"

#include <string>

namespace lmr::config {

// Plain lines until the shared status-line writer is available; a failed
// write of a notice is not an error of the command.
void print_success(output::Console& console, std::string_view message) {
    (void)console.err.write("\u2714 " + std::string(message) + "\n");
}

void print_warning(output::Console& console, std::string_view message) {
    (void)console.err.write("warning: " + std::string(message) + "\n");
}

}  // namespace lmr::config

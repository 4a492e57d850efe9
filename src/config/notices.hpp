// The success and warning lines this module prints on standard error.
#pragma once

#include <string_view>

#include "output/console.hpp"

namespace lmr::config {

void print_success(output::Console& console, std::string_view message);
void print_warning(output::Console& console, std::string_view message);

}  // namespace lmr::config

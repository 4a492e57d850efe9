#pragma once

#include <string_view>

namespace lmr {

// The program's own version: printed by --version and sent in every request.
inline constexpr std::string_view kVersion = LMR_VERSION;

}  // namespace lmr

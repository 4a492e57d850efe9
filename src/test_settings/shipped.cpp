// Linked into the program users run (and the unit tests): no test setting
// is ever read.
#include "base/test_settings.hpp"

namespace lmr {

std::optional<std::string> test_setting(const EnvVars&, std::string_view) { return std::nullopt; }

}  // namespace lmr

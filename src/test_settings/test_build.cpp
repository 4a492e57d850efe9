// Linked only into `lmr-test`, the program the end-to-end tests run.
#include "base/test_settings.hpp"

namespace lmr {

std::optional<std::string> test_setting(const EnvVars& env, std::string_view name) {
    if (!name.starts_with("LMR_TEST_")) return std::nullopt;
    return env.non_empty(name);
}

}  // namespace lmr

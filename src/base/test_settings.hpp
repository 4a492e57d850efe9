// Settings that only the test build of the program honours (LMR_TEST_*
// variables: where the fake hosts are). The program users run links the
// definition that answers "unset" for every name, so no outside variable can
// move its hosts; `lmr-test`, built with the tests, links the one that reads
// the variable. A new setting is one call at the place that uses it:
//
//   if (auto url = test_setting(env, "LMR_TEST_INSTALL_BASE_URL")) return *url;
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/env.hpp"

namespace lmr {

// The non-empty value of the test-only variable `name` in the test build;
// nothing in the program users run.
std::optional<std::string> test_setting(const EnvVars& env, std::string_view name);

}  // namespace lmr

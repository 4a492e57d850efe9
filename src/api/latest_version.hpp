// The newest released version of the program, read from `latest.txt` on the
// install host (not the service: no token, not logged).
#pragma once

#include <string>
#include <string_view>

#include "base/env.hpp"
#include "error/cli_error.hpp"

namespace lmr::api {

// Where releases and `latest.txt` are published.
inline constexpr std::string_view kInstallBaseUrl = "https://install.lumora.app/lmr";

// The version text, trimmed and without leading "v"s; possibly empty. The
// text is not checked to be a version: whoever builds a URL or a file name
// from it must check it first. `install_base_url` is replaced only by tests.
Result<std::string> fetch_latest_version(const EnvVars& env, std::string_view install_base_url = kInstallBaseUrl);

}  // namespace lmr::api

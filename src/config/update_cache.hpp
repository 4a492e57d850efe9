// cache.json: when the latest released version was last looked up and which
// version the update notice last announced. It lies in the configuration
// directory; its only users ignore its errors.
#pragma once

#include <optional>
#include <string>

#include "base/env.hpp"
#include "error/cli_error.hpp"

namespace lmr::config {

struct LastUpdateCheck {
    // Whole seconds since the Unix epoch, as a text of digits; stored and
    // written back unchanged.
    std::string checked_at;
    std::optional<std::string> notified_version;
};

struct Cache {
    std::string version = "1";
    std::optional<LastUpdateCheck> last_update_check;
};

Result<Cache> load_cache(const EnvVars& env);
Result<void> save_cache(const EnvVars& env, const Cache& cache);

}  // namespace lmr::config

// config.json: the user's settings that belong to no project (the default
// workspace of each environment, the opted-in experiments, the choice of
// token store). Read whenever a setting is needed, written back whole.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.hpp"
#include "config/environment.hpp"
#include "error/cli_error.hpp"

namespace lmr::config {

struct GlobalConfig {
    // Written back as read; never examined.
    std::string version = "1";
    // Environment name to workspace ID. Names other than the four
    // environments are kept as they are.
    std::map<std::string, std::string> default_workspace_ids;
    // Taken unchecked: a name outside the known experiments enables nothing.
    std::vector<std::string> experiments;
    // false selects the file token store; true or absent the keychain.
    std::optional<bool> keyring;
};

// The record of config.json; the default record when there is no file.
Result<GlobalConfig> load_config(const EnvVars& env);

// Writes the whole record, creating the configuration directory if needed.
Result<void> save_config(const EnvVars& env, const GlobalConfig& config);

// Makes `workspace_id` the environment's default; the file is not written
// when it already is.
Result<void> set_default_workspace(const EnvVars& env, Environment environment, std::string_view workspace_id);

// Forgets the environment's default; the file is written in every case.
Result<void> clear_default_workspace(const EnvVars& env, Environment environment);

}  // namespace lmr::config

// The service's deployments ("environments") and their base URLs. Every
// invocation works against exactly one of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.hpp"

namespace lmr::config {

// The order is fixed: it is the order in which the command line offers the
// values and indexes the tables of default URLs.
enum class Environment : std::uint8_t { Local, Dev, Stg, Prod };

inline constexpr std::array<Environment, 4> kEnvironments = {Environment::Local, Environment::Dev, Environment::Stg,
                                                             Environment::Prod};

// The texts of the values, in their order: the one spelling used in output,
// in JSON and as configuration keys.
inline constexpr std::array<std::string_view, 4> kEnvironmentNames = {"local", "dev", "stg", "prod"};

// The value's one text: messages, JSON, configuration keys, cache names.
std::string_view name(Environment env);

// How the command line offers a value: its name and at most one alias.
struct CliValue {
    std::string_view name;
    std::optional<std::string_view> alias;
};
CliValue to_cli_value(Environment env);

// A command-line value: a name or an alias, exactly as written.
std::optional<Environment> parse_cli_value(std::string_view text);

// A JSON value (the project file): the name only, byte for byte.
std::optional<Environment> parse_name(std::string_view text);

// A setting variable: its value when set, valid UTF-8 and not empty.
std::optional<std::string> read_env_var(const EnvVars& env, std::string_view name);

// The service base URL (web application and internal API): LUMORA_BASE_URL,
// else the environment's default.
std::string resolve_app_base_url(const EnvVars& env, Environment environment);

// The public-API base URL: LUMORA_API_BASE_URL, else the environment's default.
std::string resolve_api_base_url(const EnvVars& env, Environment environment);

}  // namespace lmr::config

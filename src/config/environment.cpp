/*
 * Maps an environment to its texts and default URLs by using the enumeration's value as an index,
 * so kInfo and kEnvironmentNames must both keep the enumeration's order. Parsing goes the other
 * way and scans kEnvironments for a matching text. The URL resolvers consult a variable first and
 * the table only after it.
 */
#include "config/environment.hpp"

namespace lmr::config {

namespace {

struct EnvironmentInfo {
    std::optional<std::string_view> alias;
    std::string_view app_base_url;
    std::string_view api_base_url;
};

// Indexed by the enumeration's position. Origins only: callers append paths
// that begin with "/".
constexpr std::array<EnvironmentInfo, 4> kInfo = {{
    {std::nullopt, "http://localhost:3000", "http://localhost:3000"},
    {"development", "https://dev.lumora.so", "https://api.dev.lumora.so"},
    {"staging", "https://stg.lumora.so", "https://api.stg.lumora.so"},
    {"production", "https://www.lumora.so", "https://api.lumora.so"},
}};

const EnvironmentInfo& info(Environment env) { return kInfo[static_cast<std::size_t>(env)]; }

}  // namespace

std::string_view name(Environment env) { return kEnvironmentNames[static_cast<std::size_t>(env)]; }

CliValue to_cli_value(Environment env) { return {name(env), info(env).alias}; }

std::optional<Environment> parse_cli_value(std::string_view text) {
    for (Environment env : kEnvironments) {
        // The alias is tested before it is dereferenced because Local has none. "stg" and
        // "staging" both give Stg, "Staging" gives nothing.
        if (text == name(env) || (info(env).alias && text == *info(env).alias)) return env;
    }
    return std::nullopt;
}

std::optional<Environment> parse_name(std::string_view text) {
    for (Environment env : kEnvironments) {
        if (text == name(env)) return env;
    }
    return std::nullopt;
}

std::optional<std::string> read_env_var(const EnvVars& env, std::string_view name) { return env.non_empty(name); }

std::string resolve_app_base_url(const EnvVars& env, Environment environment) {
    // The override is returned as written, whichever environment was asked for.
    if (auto url = read_env_var(env, "LUMORA_BASE_URL")) return *url;
    return std::string(info(environment).app_base_url);
}

std::string resolve_api_base_url(const EnvVars& env, Environment environment) {
    // Independent of LUMORA_BASE_URL: overriding that one alone leaves this URL at the
    // environment's default.
    if (auto url = read_env_var(env, "LUMORA_API_BASE_URL")) return *url;
    return std::string(info(environment).api_base_url);
}

}  // namespace lmr::config

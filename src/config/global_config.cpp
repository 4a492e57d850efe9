/*
 * Reads and writes config.json as one GlobalConfig record, whose declaration ties the JSON keys to
 * the members. Changing a default workspace means loading the record, altering one map entry and
 * saving all of it, so the other settings in the record are carried along.
 */
#include "config/global_config.hpp"

#include "config/config_file.hpp"

template <>
struct lmr::records::RecordDecl<lmr::config::GlobalConfig> {
    using T = lmr::config::GlobalConfig;
    static constexpr std::string_view name = "GlobalConfig";
    static constexpr auto fields = std::tuple{
        field::required("version", &T::version),
        field::defaulted("defaultWorkspaceIds", &T::default_workspace_ids).also_key("defaultSpaceIds"),
        field::defaulted("experiments", &T::experiments).left_out_when_empty(),
        field::optional("keyring", &T::keyring).left_out(),
    };
};

namespace lmr::config {

Result<GlobalConfig> load_config(const EnvVars& env) { return load_config_dir_file<GlobalConfig>(env, "config.json"); }

Result<void> save_config(const EnvVars& env, const GlobalConfig& config) {
    return save_config_dir_file(env, "config.json", config, "config");
}

Result<void> set_default_workspace(const EnvVars& env, Environment environment, std::string_view workspace_id) {
    auto config = load_config(env);
    // Stopping here matters: going on with a default record after a failed load would overwrite
    // the user's settings.
    if (!config) return std::unexpected(config.error());
    auto& ids = config->default_workspace_ids;
    // The key is the environment's name, such as "prod", and not its command-line alias.
    auto it = ids.find(std::string(name(environment)));
    // Unchanged: the file is left untouched.
    if (it != ids.end() && it->second == workspace_id) return {};
    ids[std::string(name(environment))] = std::string(workspace_id);
    return save_config(env, *config);
}

Result<void> clear_default_workspace(const EnvVars& env, Environment environment) {
    auto config = load_config(env);
    if (!config) return std::unexpected(config.error());
    // Erasing an absent key does nothing, so clearing a default that was never set is no error.
    config->default_workspace_ids.erase(std::string(name(environment)));
    return save_config(env, *config);
}

}  // namespace lmr::config

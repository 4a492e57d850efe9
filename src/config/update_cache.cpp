/*
 * Ties the update-check structs to their JSON keys and loads and saves them as cache.json through
 * the shared configuration directory helpers.
 */
#include "config/update_cache.hpp"

#include "config/config_file.hpp"

// Stands before the declaration for Cache, which nests this type. The key texts are the file
// format: a member can be renamed freely, but a changed key no longer matches files already
// written.
template <>
struct lmr::records::RecordDecl<lmr::config::LastUpdateCheck> {
    using T = lmr::config::LastUpdateCheck;
    static constexpr std::string_view name = "LastUpdateCheck";
    static constexpr auto fields = std::tuple{
        field::required("checkedAt", &T::checked_at),
        field::optional("notifiedVersion", &T::notified_version).left_out(),
    };
};

template <>
struct lmr::records::RecordDecl<lmr::config::Cache> {
    using T = lmr::config::Cache;
    static constexpr std::string_view name = "Cache";
    static constexpr auto fields = std::tuple{
        field::required("version", &T::version),
        field::optional("lastUpdateCheck", &T::last_update_check),
    };
};

namespace lmr::config {

Result<Cache> load_cache(const EnvVars& env) { return load_config_dir_file<Cache>(env, "cache.json"); }

Result<void> save_cache(const EnvVars& env, const Cache& cache) {
    return save_config_dir_file(env, "cache.json", cache, "cache");
}

}  // namespace lmr::config

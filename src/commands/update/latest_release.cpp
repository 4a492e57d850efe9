/*
 * Connects the update commands to the real system: the install host, the clock and the check for a
 * package manager. The services are plain callables, so the code using them does not depend on
 * where they come from.
 */
#include "api/latest_version.hpp"
#include "base/test_settings.hpp"
#include "commands/update/install.hpp"
#include "commands/update/notice.hpp"
#include "commands/update/release.hpp"
#include "commands/update/update.hpp"

namespace lmr::commands::update {

std::string install_base_url(const EnvVars& env) {
    // Tests point their build of the program at a fake install host.
    if (auto url = test_setting(env, "LMR_TEST_INSTALL_BASE_URL")) return *url;
    return std::string(api::kInstallBaseUrl);
}

Result<std::string> fetch_latest_release(const EnvVars& env) {
    auto latest = api::fetch_latest_version(env, install_base_url(env));
    if (!latest) return std::unexpected(latest.error());
    // Whatever else the host sends, such as an error page, stops here and is not taken for a
    // version.
    if (!is_version_text(*latest)) {
        return fail(
            CliError::api_message("Failed to check for updates: the install host did not answer with a version"));
    }
    return latest;
}

NoticeServices system_notice_services(const EnvVars& env) {
    // The lambda keeps a reference, so `env` must outlive the returned services; the same holds
    // below.
    return {[&env] { return fetch_latest_release(env); }, system_unix_seconds};
}

UpdateServices system_update_services(const EnvVars& env) {
    return {[&env] { return fetch_latest_release(env); }, install_base_url(env), system_unix_seconds,
            is_package_manager_install};
}

}  // namespace lmr::commands::update

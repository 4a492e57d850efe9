// The doctor's network checks over the program's real clients.
#include "api/api_client.hpp"
#include "api/worker_calls.hpp"
#include "commands/doctor/doctor.hpp"
#include "commands/update/release.hpp"
#include "public_api/context.hpp"
#include "public_api/current_user.hpp"
#include "public_api/version.hpp"

namespace lmr::commands::doctor {

// The functions stored here capture `console` by reference, so it has to outlive the returned
// services. Building them sends nothing; each request happens when its function is called.
DoctorServices system_doctor_services(output::Console& console) {
    DoctorServices s;
    s.fetch_latest_version = [&console] { return update::fetch_latest_release(console.env); };
    // The doctor's own requests stay out of the --verbose log.
    s.list_workers = [&console](const std::string& base_url, const std::string& token) -> Result<void> {
        auto client = api::ApiClient::from_parts(console, base_url, token, false, false);
        auto listed = api::list_workers(client);
        // The workers themselves are dropped: the caller learns only whether the listing
        // succeeded, and the error if it did not.
        if (!listed) return std::unexpected(listed.error());
        return {};
    };
    s.fetch_current_user = [&console](const std::optional<std::string>& version_override,
                                      const std::string& api_base_url, const std::string& token) -> Result<void> {
        // Each call builds its own client, declared ahead of the context so that it is destroyed
        // after it.
        auto http = api::HttpClient::build(console.env);
        auto context = public_api::open_public_api(console, http, api_base_url, token, version_override, false, false);
        // A context that cannot be opened ends the call here, before the user is requested.
        if (!context) return std::unexpected(context.error());
        auto user = public_api::fetch_current_user(*context);
        if (!user) return std::unexpected(user.error());
        return {};
    };
    s.clock = update::system_unix_seconds;
    return s;
}

}  // namespace lmr::commands::doctor

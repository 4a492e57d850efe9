// The report of a finished deploy: what was created or updated, its link,
// its capabilities by kind with what changed since the previous deploy, the
// databases its syncs fill, follow-up hints and webhook URLs (on standard
// error); one line per capability (plain); or the summary record (JSON).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/workers/deploy/flow.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "output/json_writer.hpp"
#include "output/mode.hpp"

namespace lmr::commands::workers {

struct DeploySummary {
    std::string worker_id;
    std::string worker_url;
    bool is_update = false;
    std::vector<records::Capability> capabilities;
    // (capability key, its first webhook URL) of each webhook that has one.
    std::vector<std::pair<std::string, std::string>> webhook_urls;
    std::vector<SyncDatabaseLink> database_links;
};

// The worker's page in the web application.
std::string format_worker_url(const DeployOutcome& outcome);
// The app's setup page: its installation's onboarding when both IDs are
// known, else the worker page's onboarding.
std::string format_app_setup_url(const DeployOutcome& outcome);

DeploySummary build_deploy_summary(const DeployOutcome& outcome);
// The six members of the summary, written into an enclosing object.
void serialize_deploy_summary_fields(output::JsonWriter& w, const DeploySummary& summary);

// One (URL, keys) pair per distinct URL, URLs and keys in byte order.
std::vector<std::pair<std::string, std::vector<std::string>>> group_database_links(const std::vector<SyncDatabaseLink>& links);

// The human text of the summary, its styles in it (the writer removes them
// where standard error has no colour). `link` writes a URL as the stream
// takes it.
std::string deploy_summary_text(const DeployOutcome& outcome, const std::function<std::string(std::string_view)>& link);

Result<void> print_deploy_summary(output::Console& console, const DeployOutcome& outcome, output::OutputMode mode);

}  // namespace lmr::commands::workers

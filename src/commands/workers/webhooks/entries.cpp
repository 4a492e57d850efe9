/*
 * Turns a worker's capabilities into the rows of the webhook listing, and those rows into JSON.
 * Collecting comes first and the entry functions then work on the pairs, repeating the same worker
 * and workspace in each object. URLs are copied as they stand at the time of the call, so they
 * must be resolved before collecting.
 */
#include "commands/workers/webhooks/entries.hpp"

namespace lmr::commands::workers {

std::vector<std::pair<records::Capability, std::string>> collect_webhook_urls(
    const std::vector<records::Capability>& capabilities) {
    std::vector<std::pair<records::Capability, std::string>> out;
    for (const auto& capability : capabilities) {
        // The empty test guards front(), which is undefined on an empty vector. A webhook with two
        // URLs gives one pair, and one with none gives no pair.
        if (capability.tag == "webhook" && !capability.webhook_urls.empty()) {
            out.emplace_back(capability, capability.webhook_urls.front());
        }
    }
    return out;
}

nlohmann::json webhook_list_entry(const records::Capability& capability, std::string_view url, std::string_view worker_id,
                                  const std::optional<std::string>& worker_name, std::string_view workspace_id) {
    nlohmann::json entry = nlohmann::json::object();
    entry["key"] = capability.key;
    entry["url"] = url;
    entry["worker_id"] = worker_id;
    // Without a name the member is absent, not null.
    if (worker_name) entry["worker_name"] = *worker_name;
    entry["workspace_id"] = workspace_id;
    return entry;
}

nlohmann::json webhook_list_entries(const std::vector<std::pair<records::Capability, std::string>>& webhooks,
                                    std::string_view worker_id, const std::optional<std::string>& worker_name,
                                    std::string_view workspace_id) {
    // Made an array at once so that no webhooks gives [], where a default json value would give
    // null.
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [capability, url] : webhooks) {
        entries.push_back(webhook_list_entry(capability, url, worker_id, worker_name, workspace_id));
    }
    return entries;
}

}  // namespace lmr::commands::workers

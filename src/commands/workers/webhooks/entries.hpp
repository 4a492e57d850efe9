// The webhooks of a capability list: each webhook capability with its first
// URL, and the JSON entry that lists one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/sync.hpp"

namespace lmr::commands::workers {

// In list order, each capability tagged "webhook" that has a URL, with the
// first of its URLs.
std::vector<std::pair<records::Capability, std::string>> collect_webhook_urls(
    const std::vector<records::Capability>& capabilities);

// {"key", "url", "worker_id", "worker_name" (when known), "workspace_id"}.
nlohmann::json webhook_list_entry(const records::Capability& capability, std::string_view url, std::string_view worker_id,
                                  const std::optional<std::string>& worker_name, std::string_view workspace_id);

// One entry per pair of collect_webhook_urls, in order.
nlohmann::json webhook_list_entries(const std::vector<std::pair<records::Capability, std::string>>& webhooks,
                                    std::string_view worker_id, const std::optional<std::string>& worker_name,
                                    std::string_view workspace_id);

}  // namespace lmr::commands::workers

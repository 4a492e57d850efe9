// The workspaces that an as-code state's resource pointers name, used to find
// the state's workspace binding when nothing else gives one.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace lmr::records {

// The "spaceId" text of a pointer object, unless it points to a collection
// property ("type" exactly "collection_property"); nothing for any other shape.
std::optional<std::string> pointer_workspace_id(const nlohmann::json& pointer);

// The distinct workspace IDs of `pointers`, in byte order.
std::set<std::string> collect_pointer_workspace_ids(std::span<const nlohmann::json> pointers);

}  // namespace lmr::records

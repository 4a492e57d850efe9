/*
 * Judges each pointer by its JSON shape and gathers the workspace IDs found, passing over
 * malformed pointers without an error.
 */
#include "records/pointers.hpp"

namespace lmr::records {

std::optional<std::string> pointer_workspace_id(const nlohmann::json& pointer) {
    if (!pointer.is_object()) return std::nullopt;
    auto type = pointer.find("type");
    // A type that is absent or not a string does not rule the pointer out; its spaceId still
    // counts.
    if (type != pointer.end() && type->is_string() && type->get_ref<const std::string&>() == "collection_property") {
        return std::nullopt;
    }
    auto space = pointer.find("spaceId");
    if (space == pointer.end() || !space->is_string()) return std::nullopt;
    return space->get<std::string>();
}

std::set<std::string> collect_pointer_workspace_ids(std::span<const nlohmann::json> pointers) {
    std::set<std::string> ids;
    for (const auto& pointer : pointers) {
        if (auto id = pointer_workspace_id(pointer)) ids.insert(std::move(*id));
    }
    return ids;
}

}  // namespace lmr::records

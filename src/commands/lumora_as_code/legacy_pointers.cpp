/*
 * Rewrites old pointer forms as plain JSON values, touching no file or state, and leaves it to the
 * caller to word an error from the fault it gets back.
 */
#include "commands/lumora_as_code/legacy_pointers.hpp"

namespace lmr::commands::lumora_as_code {

std::expected<nlohmann::json, LegacyPointerFault> convert_legacy_pointer(const nlohmann::json& legacy) {
    // The first broken rule is the one reported: an object with neither `table` nor `id` gives
    // NoTable.
    if (!legacy.is_object()) return std::unexpected(LegacyPointerFault::NotObject);
    auto table = legacy.find("table");
    if (table == legacy.end() || !table->is_string() || table->get_ref<const std::string&>().empty()) {
        return std::unexpected(LegacyPointerFault::NoTable);
    }
    auto id = legacy.find("id");
    if (id == legacy.end() || !id->is_string()) return std::unexpected(LegacyPointerFault::NoId);
    auto space_id = legacy.find("spaceId");
    if (space_id == legacy.end() || !space_id->is_string()) return std::unexpected(LegacyPointerFault::NoSpaceId);
    // Working on a copy leaves the input intact and keeps `table` readable while `type` is set
    // from it.
    nlohmann::json pointer = legacy;
    pointer["type"] = *table;
    pointer.erase("table");
    return pointer;
}

nlohmann::json property_pointer(std::string property_id, std::string workspace_id) {
    return nlohmann::json{{"id", std::move(property_id)}, {"spaceId", std::move(workspace_id)}, {"type", "collection_property"}};
}

}  // namespace lmr::commands::lumora_as_code

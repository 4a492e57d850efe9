// The older form of as-code pointers, which state files and task results of
// earlier service versions still hold: a record pointer named its kind in
// `table`, and a property pointer was the bare property ID.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lmr::commands::lumora_as_code {

// Which rule a legacy record pointer broke.
enum class LegacyPointerFault { NotObject, NoTable, NoId, NoSpaceId };

// The current pointer of a legacy record pointer: the object with `table`
// renamed to `type` (replacing any `type` it had), every other member kept.
// `table` must be a non-empty text; `id` and `spaceId` texts (empty allowed).
std::expected<nlohmann::json, LegacyPointerFault> convert_legacy_pointer(const nlohmann::json& legacy);

// The pointer of a legacy property mapping: the property ID in the workspace.
nlohmann::json property_pointer(std::string property_id, std::string workspace_id);

}  // namespace lmr::commands::lumora_as_code

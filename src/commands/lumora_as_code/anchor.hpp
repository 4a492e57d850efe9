// The workspace an as-code state belongs to: a state written for another
// workspace is refused, and the script's one workspace anchor (its space, or
// the parent its teamspaces share) is mapped to the current workspace.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/lumora_as_code/state_file.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::lumora_as_code {

// Refuses a state whose meta, or one of whose space pointers, names another
// workspace.
Result<void> check_state_workspace(const AsCodeState& state, std::string_view workspace_id);

// The state with a space pointer for the current workspace under the
// script's anchor, unless the anchor is mapped already.
Result<AsCodeState> resolve_workspace_anchor(AsCodeState state, std::string_view workspace_id,
                                             const std::vector<nlohmann::json>& intents);

}  // namespace lmr::commands::lumora_as_code

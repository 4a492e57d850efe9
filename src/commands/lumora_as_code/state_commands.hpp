// `lmr lumora-as-code list`, `state list`, `state show` and `state rm`: the
// saved states seen and removed without applying anything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/lumora_as_code/grammar.hpp"
#include "commands/shared/command_context.hpp"

namespace lmr::commands::lumora_as_code {

Result<void> list_as_code_states(CommandContext& context, const StateListArgs& args);
Result<void> show_as_code_state(CommandContext& context, const StateShowArgs& args);
Result<void> remove_as_code_state(CommandContext& context, const StateRmArgs& args);

// "{name} ({first 8 characters of the ID}…)" when a name is known, else the ID.
std::string short_workspace_label(const std::optional<std::string>& name, std::string_view workspace_id);

}  // namespace lmr::commands::lumora_as_code

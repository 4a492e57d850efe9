// Showing a long text through the user's pager.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/shared/command_context.hpp"

namespace lmr::commands::workers {

// The pager's command line: PAGER split at white space, else "less"; "less"
// gets "-R" unless one of its arguments holds an "R". Empty when PAGER is
// empty or blank.
std::vector<std::string> pager_command(const std::optional<std::string>& pager);

// Writes `text` into the pager and waits for it; without a pager, or when
// it cannot be started, `text` goes to standard output unchanged. Nothing
// is reported.
void page_output(CommandContext& context, std::string_view text);

}  // namespace lmr::commands::workers

// `lmr whoami`: asks the public API whom the current token belongs to
// (`GET /v1/users/me`) and shows the person, or the bot with its workspace
// and owner.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "records/value.hpp"

namespace lmr::commands {

struct WhoamiArgs {
    bool json = false;
    bool plain = false;
    std::optional<std::string> lumora_version;
};

void add_whoami_args(cli::Command& whoami);

// What is shown of the reply; a field is present only where the reply holds
// a non-empty string.
struct WhoamiSummary {
    std::optional<std::string> id, name, type, email, workspace_id, workspace_name, owner_id, owner_name, owner_type;
};

WhoamiSummary extract_whoami_summary(records::Value::Ref reply);
// Fails unless one of id, name and type is present.
Result<void> check_whoami_summary(const WhoamiSummary& summary);
std::string format_whoami_human(const WhoamiSummary& summary);
// `terminal`: the line is shown on one, so control characters are dropped too.
std::string format_whoami_plain(const WhoamiSummary& summary, bool terminal);

Result<void> run_whoami_command(CommandContext& context, const WhoamiArgs& args);

}  // namespace lmr::commands

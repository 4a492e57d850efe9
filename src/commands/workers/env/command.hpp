// `workers env`: the environment variables the service stores for a worker
// (set, list, unset) and their local copy in a `.env` file (pull, push).
// `apps env` runs the same flow for the app's worker.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "commands/shared/env_command.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

struct EnvAssignment {
    std::string key;
    std::string value;
    bool operator==(const EnvAssignment&) const = default;
};

// KEY=VALUE split at the first "=": the key as typed (not empty), the value
// everything after it.
Result<EnvAssignment> parse_env_assignment(std::string_view argument);

// Each resolves the worker ID (the given one, else the project file's), then
// connects; push reads its file before either. Pull and push skip, with a
// warning naming it, every key that is not a variable name.
Result<void> run_env_set(CommandContext& context, const env_set::Args& args);
Result<void> run_env_list(CommandContext& context, const env_list::Args& args);
Result<void> run_env_unset(CommandContext& context, const env_unset::Args& args);
Result<void> run_env_pull(CommandContext& context, const env_pull::Args& args);
Result<void> run_env_push(CommandContext& context, const env_push::Args& args);

// The `workers env` subcommands, each behind the workers environment check.
void build_workers_env_subcommands(cli::Command& env);

}  // namespace lmr::commands::workers

// `workers capabilities list` (also `ls`), whose option record also serves
// `workers webhooks list`.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

struct CapabilitiesListArgs {
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const CapabilitiesListArgs&) const = default;
};

// Adds `list` (alias `ls`).
void build_workers_capabilities_subcommands(cli::Command& capabilities);
void add_workers_capabilities_list_args(cli::Command& command);

Result<void> run_workers_capabilities_list(CommandContext& context, const CapabilitiesListArgs& args);

}  // namespace lmr::commands::workers

// `workers capabilities list` (also `ls`), whose option record also serves
// `workers webhooks list`.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/command.hpp"
#include "cli/matches.hpp"

namespace lmr::commands::workers {

struct CapabilitiesListArgs {
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const CapabilitiesListArgs&) const = default;
};

using CapabilitiesCommand = std::variant<CapabilitiesListArgs>;

// Adds `list` (alias `ls`).
void build_workers_capabilities_subcommands(cli::Command& capabilities);
void add_workers_capabilities_list_args(cli::Command& command);

CapabilitiesCommand read_workers_capabilities_command(const cli::Matches& matches);
CapabilitiesListArgs read_workers_capabilities_list_args(const cli::Matches& matches);

}  // namespace lmr::commands::workers

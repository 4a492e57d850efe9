// `workers runs`: list a worker's runs page by page, and print one run's logs.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "commands/shared/pagination.hpp"

namespace lmr::commands::workers {

struct RunsListArgs {
    std::optional<std::string> worker_id{};
    PaginationArgs pagination{};
    bool json = false;
    bool plain = false;

    bool operator==(const RunsListArgs&) const = default;
};

struct RunsLogsArgs {
    std::optional<std::string> worker_id{};
    // As typed, once the run-ID parser accepted it.
    std::string run_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const RunsLogsArgs&) const = default;
};

using RunsCommand = std::variant<RunsListArgs, RunsLogsArgs>;

// Adds `list` (alias `ls`) and `logs`.
void build_workers_runs_subcommands(cli::Command& runs);
void add_workers_runs_list_args(cli::Command& command);
void add_workers_runs_logs_args(cli::Command& command);

RunsCommand read_workers_runs_command(const cli::Matches& matches);
RunsListArgs read_workers_runs_list_args(const cli::Matches& matches);
RunsLogsArgs read_workers_runs_logs_args(const cli::Matches& matches);

}  // namespace lmr::commands::workers

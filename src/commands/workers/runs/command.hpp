// `workers runs`: list a worker's runs page by page, and print one run's logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

struct RunsListArgs {
    std::optional<std::string> worker_id{};
    // Results per page: 1 to 100.
    std::uint64_t page_size = 100;
    // The cursor from an earlier reply, passed on unchanged.
    std::optional<std::string> cursor{};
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

// Adds `list` (alias `ls`) and `logs`.
void build_workers_runs_subcommands(cli::Command& runs);
void add_workers_runs_list_args(cli::Command& command);
void add_workers_runs_logs_args(cli::Command& command);

Result<void> run_workers_runs_list(CommandContext& context, const RunsListArgs& args);
Result<void> run_workers_runs_logs(CommandContext& context, const RunsLogsArgs& args);

}  // namespace lmr::commands::workers

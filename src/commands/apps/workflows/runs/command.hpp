// `lmr apps workflows runs`: list, attempts, get, logs and cancel of an app's
// workflow runs. Each subcommand runs behind the app environment check, then
// resolves the worker ID, the credentials and the client in that order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::apps {

void build_workflow_runs_subcommands(cli::Command& runs);

// The statuses a run can be listed by; each is sent as its name.
enum class WorkflowRunStatus : std::uint8_t { Running, Waiting, Success, Error, Cancelled };
inline constexpr std::array<std::string_view, 5> kWorkflowRunStatusNames = {"running", "waiting", "success", "error",
                                                                            "cancelled"};
std::string_view status_name(WorkflowRunStatus status);

struct RunsListArgs {
    std::optional<std::string> workflow_key{};
    std::optional<WorkflowRunStatus> status{};
    std::optional<std::string> worker_id{};
    // Results per page: 1 to 100.
    std::uint64_t page_size = 100;
    std::optional<std::string> cursor{};
    bool json = false;
    bool plain = false;

    bool operator==(const RunsListArgs&) const = default;
};

struct RunAttemptsArgs {
    std::string run_id{};
    std::optional<std::string> worker_id{};
    std::uint64_t page_size = 100;
    std::optional<std::string> cursor{};
    bool json = false;
    bool plain = false;

    bool operator==(const RunAttemptsArgs&) const = default;
};

struct RunGetArgs {
    std::string run_id{};
    std::optional<std::string> worker_id{};
    // An attempt of the run to read in place of the latest one.
    std::optional<std::string> attempt{};
    bool json = false;
    bool plain = false;

    bool operator==(const RunGetArgs&) const = default;
};

struct RunLogsArgs {
    std::string run_id{};
    std::optional<std::string> worker_id{};
    bool follow = false;
    std::optional<std::string> attempt{};
    bool json = false;
    bool plain = false;

    bool operator==(const RunLogsArgs&) const = default;
};

struct RunCancelArgs {
    std::string run_id{};
    std::optional<std::string> worker_id{};
    bool yes = false;
    bool json = false;
    bool plain = false;

    bool operator==(const RunCancelArgs&) const = default;
};

Result<void> run_workflow_runs_list(CommandContext& context, const RunsListArgs& args);
Result<void> run_workflow_run_attempts(CommandContext& context, const RunAttemptsArgs& args);
Result<void> run_workflow_run_get(CommandContext& context, const RunGetArgs& args);
Result<void> run_workflow_run_logs(CommandContext& context, const RunLogsArgs& args);
Result<void> run_workflow_run_cancel(CommandContext& context, const RunCancelArgs& args);

}  // namespace lmr::commands::apps

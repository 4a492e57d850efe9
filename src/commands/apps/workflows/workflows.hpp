// `lmr apps workflows`: the workflows an app's worker declares (list, get),
// their triggers switched off and on (pause, resume), a manual run started
// and optionally waited for (trigger), and the runs (`runs`, its own group).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::apps {

struct WorkflowListArgs {
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const WorkflowListArgs&) const = default;
};

// `get`, and both `pause` and `resume`: the subcommand, not the record, says
// which of the two it is.
struct WorkflowKeyArgs {
    std::string workflow_key{};
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const WorkflowKeyArgs&) const = default;
};

struct WorkflowTriggerArgs {
    std::string workflow_key{};
    // The JSON input as typed; parsed by the handler.
    std::optional<std::string> data{};
    bool wait = false;
    // Whole seconds, 1 to 720 hours; absent: wait without a deadline.
    std::optional<std::uint64_t> timeout{};
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const WorkflowTriggerArgs&) const = default;
};

// Adds list (alias ls), get, pause, resume, trigger and runs, in this order.
void build_apps_workflows_subcommands(cli::Command& workflows);

Result<void> run_workflows_list(CommandContext& context, const WorkflowListArgs& args);
Result<void> run_workflows_get(CommandContext& context, const WorkflowKeyArgs& args);
// Sets the workflow's disabled state: true for `pause`, false for `resume`.
Result<void> run_workflow_pause_command(CommandContext& context, const WorkflowKeyArgs& args, bool paused);
Result<void> run_workflows_pause(CommandContext& context, const WorkflowKeyArgs& args);
Result<void> run_workflows_resume(CommandContext& context, const WorkflowKeyArgs& args);
Result<void> run_workflows_trigger(CommandContext& context, const WorkflowTriggerArgs& args);

}  // namespace lmr::commands::apps

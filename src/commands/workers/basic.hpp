// The option records of the subcommands that name one worker or none:
// list, get, create, rename, delete and usage.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::workers {

struct ListArgs {
    bool json = false;
    bool plain = false;

    bool operator==(const ListArgs&) const = default;
};

struct GetArgs {
    // Absent: the command takes the worker ID from workers.json.
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const GetArgs&) const = default;
};

struct CreateArgs {
    std::optional<std::string> name{};
    bool json = false;
    bool plain = false;

    bool operator==(const CreateArgs&) const = default;
};

struct RenameArgs {
    // The new name; any text.
    std::string name{};
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const RenameArgs&) const = default;
};

struct DeleteArgs {
    std::optional<std::string> worker_id{};
    bool yes = false;
    bool json = false;
    bool plain = false;

    bool operator==(const DeleteArgs&) const = default;
};

struct UsageArgs {
    std::optional<std::string> worker_id{};
    // Every worker of the workspace; never given together with a worker ID.
    bool all = false;
    bool json = false;
    bool plain = false;

    bool operator==(const UsageArgs&) const = default;
};

void add_workers_list_args(cli::Command& command);
void add_workers_get_args(cli::Command& command);
void add_workers_create_args(cli::Command& command);
void add_workers_rename_args(cli::Command& command);
void add_workers_delete_args(cli::Command& command);
void add_workers_usage_args(cli::Command& command);

Result<void> run_workers_list(CommandContext& context, const ListArgs& args);
Result<void> run_workers_get(CommandContext& context, const GetArgs& args);
Result<void> run_workers_create(CommandContext& context, const CreateArgs& args);
Result<void> run_workers_rename(CommandContext& context, const RenameArgs& args);
Result<void> run_workers_delete(CommandContext& context, const DeleteArgs& args);
Result<void> run_workers_usage(CommandContext& context, const UsageArgs& args);

}  // namespace lmr::commands::workers

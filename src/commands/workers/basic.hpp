// The option records of the subcommands that name one worker or none:
// list, get, create, rename, delete and usage.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"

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

ListArgs read_workers_list_args(const cli::Matches& matches);
GetArgs read_workers_get_args(const cli::Matches& matches);
CreateArgs read_workers_create_args(const cli::Matches& matches);
RenameArgs read_workers_rename_args(const cli::Matches& matches);
DeleteArgs read_workers_delete_args(const cli::Matches& matches);
UsageArgs read_workers_usage_args(const cli::Matches& matches);

}  // namespace lmr::commands::workers

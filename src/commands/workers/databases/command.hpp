// `workers databases`: bind an existing database to a key the worker
// declares, unbind it, and list the declarations.
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/shared/command_context.hpp"

namespace lmr::commands::workers {

struct DatabasesAttachArgs {
    // As typed.
    std::string database_key{};
    // The data source ID taken out of an ID or a database link.
    std::string database{};
    std::optional<std::string> worker_id{};
    bool yes = false;
    bool json = false;
    bool plain = false;

    bool operator==(const DatabasesAttachArgs&) const = default;
};

// Exactly one of `database_key` and `data_source` names what to detach.
struct DatabasesDetachArgs {
    std::optional<std::string> database_key{};
    std::optional<std::string> data_source{};
    std::optional<std::string> worker_id{};
    bool yes = false;
    bool json = false;
    bool plain = false;

    bool operator==(const DatabasesDetachArgs&) const = default;
};

struct DatabasesListArgs {
    std::optional<std::string> worker_id{};
    bool json = false;
    bool plain = false;

    bool operator==(const DatabasesListArgs&) const = default;
};

// Adds attach, detach and list (alias `ls`).
void build_workers_databases_subcommands(cli::Command& databases);
void add_workers_databases_attach_args(cli::Command& command);
void add_workers_databases_detach_args(cli::Command& command);
void add_workers_databases_list_args(cli::Command& command);

Result<void> run_workers_databases_attach(CommandContext& context, const DatabasesAttachArgs& args);
Result<void> run_workers_databases_detach(CommandContext& context, const DatabasesDetachArgs& args);
Result<void> run_workers_databases_list(CommandContext& context, const DatabasesListArgs& args);

}  // namespace lmr::commands::workers

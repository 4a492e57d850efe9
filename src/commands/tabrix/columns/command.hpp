// `lmr tabrix columns`: optimize, unoptimize, create, update and delete,
// with their option records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.hpp"
#include "commands/tabrix/common.hpp"
#include "commands/tabrix/value_sets.hpp"
#include "records/enums.hpp"

namespace lmr::commands::tabrix {

// The options of one `optimize` run, as the parser hands them to the runner. The defaulted
// comparison covers every field, here and in the records below, so a new field takes part without
// further work.
struct OptimizeColumnArgs {
    std::string table_id;
    std::string column_id;
    bool dry_run = false;
    bool wait = false;
    // In seconds, and read only when `wait` is set.
    std::uint64_t timeout = 300;
    OutputArgs output;
    friend bool operator==(const OptimizeColumnArgs&, const OptimizeColumnArgs&) = default;
};

// `yes` starts out false, so a record built without it still asks for confirmation.
struct UnoptimizeColumnArgs {
    std::string table_id;
    std::string column_id;
    bool yes = false;
    OutputArgs output;
    friend bool operator==(const UnoptimizeColumnArgs&, const UnoptimizeColumnArgs&) = default;
};

// There is no column ID, because the column does not exist yet.
struct CreateColumnArgs {
    std::string table_id;
    std::string name;
    std::string title;
    // The braces give a defined zero value until the parsed type replaces it.
    records::ColumnType column_type{};
    // Empty when the user named no collection.
    std::optional<std::string> related_collection_id;
    records::ColumnMutability mutability = records::ColumnMutability::ReadOnly;
    std::vector<SelectOptionSpec> options;
    OutputArgs output;
    friend bool operator==(const CreateColumnArgs&, const CreateColumnArgs&) = default;
};

// Only the title can change; `name` has no field here.
struct UpdateColumnArgs {
    std::string table_id;
    std::string column_id;
    std::string title;
    OutputArgs output;
    friend bool operator==(const UpdateColumnArgs&, const UpdateColumnArgs&) = default;
};

// Its fields equal those of UnoptimizeColumnArgs, but the separate type is what lets
// ColumnsCommand tell the two commands apart.
struct DeleteColumnArgs {
    std::string table_id;
    std::string column_id;
    bool yes = false;
    OutputArgs output;
    friend bool operator==(const DeleteColumnArgs&, const DeleteColumnArgs&) = default;
};

using ColumnsCommand = std::variant<OptimizeColumnArgs, UnoptimizeColumnArgs, CreateColumnArgs, UpdateColumnArgs, DeleteColumnArgs>;

// Declares the five subcommands on the `columns` node.
void build_tabrix_column_commands(cli::Command& columns);

}  // namespace lmr::commands::tabrix

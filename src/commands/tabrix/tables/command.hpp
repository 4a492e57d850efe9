// `lmr tabrix tables`: list, get, optimizations, plan and apply, with their
// option records.
#pragma once

#include <filesystem>
#include <variant>

#include "cli/command.hpp"
#include "commands/tabrix/common.hpp"

namespace lmr::commands::tabrix {

// `tables list` takes the output pair alone; `get` and `optimizations` a table.
struct TablesListArgs : OutputArgs {};
struct TablesGetArgs : TableArgs {};
struct TablesOptimizationsArgs : TableArgs {};

struct TablePlanArgs {
    std::filesystem::path file;
    OutputArgs output;
    friend bool operator==(const TablePlanArgs&, const TablePlanArgs&) = default;
};

struct TableApplyArgs {
    std::filesystem::path file;
    bool yes = false;
    OutputArgs output;
    friend bool operator==(const TableApplyArgs&, const TableApplyArgs&) = default;
};

using TablesCommand = std::variant<TablesListArgs, TablesGetArgs, TablesOptimizationsArgs, TablePlanArgs, TableApplyArgs>;

// Declares the five subcommands on the `tables` node.
void build_tabrix_tables_subcommands(cli::Command& tables);

}  // namespace lmr::commands::tabrix

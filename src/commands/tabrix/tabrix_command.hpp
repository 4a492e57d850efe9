// `lmr tabrix`: the command tree of the Tabrix alpha and the record a parsed
// Tabrix command line is read into. The tree is declared lazily: the
// `tabrix` header alone until the command is used, then each group only
// when its branch is taken.
#pragma once

#include <string>
#include <variant>

#include "cli/command.hpp"
#include "commands/tabrix/columns/command.hpp"
#include "commands/tabrix/common.hpp"
#include "commands/tabrix/rows/command.hpp"
#include "commands/tabrix/tables/command.hpp"
#include "commands/tabrix/views/command.hpp"

namespace lmr::commands::tabrix {

struct StatusArgs {
    bool check = false;
    OutputArgs output;
    friend bool operator==(const StatusArgs&, const StatusArgs&) = default;
};

using TabrixCommand = std::variant<StatusArgs, TablesCommand, ColumnsCommand, RowsCommand, ViewsCommand>;

// The `tabrix` command on its own, hidden and declared on first use (the
// root's table mounts build_tabrix_commands the same way, behind its
// experiment).
cli::Command tabrix_command();

// Declares status, tables, columns, rows and views on the `tabrix` node,
// one of which must be chosen.
void build_tabrix_commands(cli::Command& tabrix);

// The long help of `tabrix` itself: scope, alpha access, output, environment.
const std::string& tabrix_after_long_help();

}  // namespace lmr::commands::tabrix

// Running a parsed `lmr tabrix` command: the checks that need no service
// first, then the credentials, the client and the command group. The
// handlers the command tree mounts each hand their record to this runner.
#pragma once

#include <optional>

#include "commands/shared/command_context.hpp"
#include "commands/tabrix/run_support.hpp"
#include "commands/tabrix/tabrix_command.hpp"
#include "records/desired_table.hpp"

namespace lmr::commands::tabrix {

// The declaration file of plan and apply, and the arguments of a new column
// or view property, checked without the service. The declaration read is
// handed back for the run to send.
Result<std::optional<records::TableDeclaration>> check_tabrix_command_locally(const TabrixCommand& command);

// Status, tables, columns, rows and views, after the local checks.
Result<void> run_tabrix_command(CommandContext& context, const TabrixCommand& command);

Result<void> run_status_command(CommandContext& context, const StatusArgs& args);
Result<void> run_tables_list_command(CommandContext& context, const TablesListArgs& args);
Result<void> run_tables_get_command(CommandContext& context, const TablesGetArgs& args);
Result<void> run_tables_optimizations_command(CommandContext& context, const TablesOptimizationsArgs& args);
Result<void> run_tables_plan_command(CommandContext& context, const TablePlanArgs& args);
Result<void> run_tables_apply_command(CommandContext& context, const TableApplyArgs& args);
Result<void> run_columns_optimize_command(CommandContext& context, const OptimizeColumnArgs& args);
Result<void> run_columns_unoptimize_command(CommandContext& context, const UnoptimizeColumnArgs& args);
Result<void> run_columns_create_command(CommandContext& context, const CreateColumnArgs& args);
Result<void> run_columns_update_command(CommandContext& context, const UpdateColumnArgs& args);
Result<void> run_columns_delete_command(CommandContext& context, const DeleteColumnArgs& args);
Result<void> run_views_command(CommandContext& context, const ViewsCommand& command);
Result<void> run_rows_get_command(CommandContext& context, const GetRowArgs& args);
Result<void> run_rows_query_command(CommandContext& context, const QueryArgs& args);
Result<void> run_rows_import_command(CommandContext& context, const ImportRowsArgs& args);

// `tabrix status`: the store's status in the output mode, then with
// `--check` a failure unless it is ready.
Result<void> run_tabrix_status(const StatusArgs& args, const TabrixServices& services);

}  // namespace lmr::commands::tabrix

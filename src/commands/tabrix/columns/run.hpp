// Running `lmr tabrix columns create|update|delete` and the checks of a new
// column that need no service; optimize and unoptimize are in optimize.cpp.
#pragma once

#include <optional>
#include <string>

#include "commands/tabrix/columns/command.hpp"
#include "commands/tabrix/run_support.hpp"
#include "records/enums.hpp"

namespace lmr::commands::tabrix {

// A relation type needs a related collection and no other type takes one.
Result<void> validate_relation_args(records::ColumnType column_type, const std::optional<std::string>& related_collection_id);

// The relation rule, then a name and a title that are not empty once
// trimmed, options only on select types, option names unique.
Result<void> validate_column_spec(const CreateColumnArgs& args);

Result<void> run_tabrix_columns_command(const ColumnsCommand& command, const TabrixServices& services);

}  // namespace lmr::commands::tabrix

// `lmr tabrix rows`: one row by its ID, a query paged until the rows asked
// for are in, and the CSV import.
#pragma once

#include <cstdint>

#include "commands/tabrix/rows/import/import_run.hpp"
#include "commands/tabrix/rows/command.hpp"
#include "commands/tabrix/run_support.hpp"

namespace lmr::commands::tabrix {

// The bounds of one query run: requests sent, and rows collected with --all.
inline constexpr std::uint64_t kQueryPageBound = 1000;
inline constexpr std::uint64_t kQueryAllRowBound = 100000;
inline constexpr std::uint64_t kDefaultQueryLimit = 100;

// `sleep` paces the import's batches and retries.
Result<void> run_tabrix_rows_command(const RowsCommand& command, const TabrixServices& services, const import::Sleeper& sleep);

Result<void> run_get_row(const GetRowArgs& args, const TabrixServices& services);
Result<void> run_query_rows(const QueryArgs& args, const TabrixServices& services);

// The import's options from its command-line record.
import::ImportRowsOptions import_options(const ImportRowsArgs& args);

}  // namespace lmr::commands::tabrix

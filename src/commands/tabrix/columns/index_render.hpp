// Column optimisation replies and a table's optimisation context on
// standard output: which indexes a column has and what each covers, and the
// columns, indexes and view usage of a table.
#pragma once

#include <string>

#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "output/mode.hpp"
#include "records/tabrix.hpp"

namespace lmr::commands::tabrix {

// What filters or sorts an index serves: "Sorting", "Membership filters",
// "Equality filters" or "Scalar filters and sorting".
std::string index_coverage_label(const records::ColumnOptimizationIndex& index, bool reply_has_sort_key_index);

// "<title>[ ASC|DESC][ NULLS FIRST|LAST]".
std::string format_index_column(const records::TableIndexColumn& column);

Result<void> render_column_optimization(output::Sink& out, const records::ColumnOptimization& reply, output::OutputMode mode);
Result<void> render_table_optimization_context(output::Sink& out, const records::TableOptimizationContextResponse& reply,
                                               output::OutputMode mode);

}  // namespace lmr::commands::tabrix

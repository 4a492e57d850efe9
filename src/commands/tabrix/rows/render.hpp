// The rows of `rows query` and the one row of `rows get` on standard output:
// a columns table and a rows table (human), "column" and "row" lines (plain),
// or the reply as JSON.
#pragma once

#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "output/mode.hpp"
#include "records/query.hpp"

namespace lmr::commands::tabrix {

// `text` with every tab, line feed and carriage return made one space.
std::string flatten_cell_text(std::string_view text);

// A cell of the human rows table: empty for null (and for a missing cell), a
// string as it is, anything else as compact JSON; kept on one line.
std::string format_row_cell(records::Value::Ref value);

Result<void> print_query_rows(output::Sink& out, const records::QueryResponse& reply, output::OutputMode mode);

// The row of `rows get`: JSON {"columns", "row"}; otherwise printed as a
// one-row query.
Result<void> print_single_row(output::Sink& out, const records::TabrixRowOutput& found, output::OutputMode mode);

}  // namespace lmr::commands::tabrix

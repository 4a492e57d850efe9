// Views, one view with its columns and query, saved joins, and the results
// of a property change, a join change and a detach, in the three output
// modes. Tables go through the Tabrix table layout; JSON prints the records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "output/mode.hpp"
#include "records/tabrix.hpp"

namespace lmr::commands::tabrix {

// "query,sql", "query", "sql" or "none".
std::string_view view_addressable_text(const records::ViewSummary& view);

Result<void> print_view_list(output::Sink& out, const std::vector<records::ViewSummary>& views, output::OutputMode mode);
Result<void> print_view(output::Sink& out, const records::ViewGetResponse& reply, output::OutputMode mode);
// Human mode with no joins says so on standard error.
Result<void> print_view_joins(output::Console& console, const records::ViewJoinsResponse& reply, output::OutputMode mode);

// Human mode: the success line "View property <done>: <id>" on standard
// error; plain: the ID; JSON: the reply.
Result<void> print_property_mutation(output::Console& console, const records::ViewColumnMutationResponse& reply,
                                     output::OutputMode mode, std::string_view done);
Result<void> print_join_mutation(output::Console& console, const records::ViewJoinMutationResponse& reply,
                                 output::OutputMode mode, std::string_view done);
Result<void> print_detach_result(output::Console& console, const records::ViewDataSourceDetachResponse& reply,
                                 output::OutputMode mode);

}  // namespace lmr::commands::tabrix

// Running `lmr tabrix columns optimize` (with its wait for the background
// index builds) and `columns unoptimize`.
#pragma once

#include <optional>

#include "commands/shared/wait_clock.hpp"
#include "commands/tabrix/columns/command.hpp"
#include "commands/tabrix/run_support.hpp"
#include "records/tabrix.hpp"

namespace lmr::commands::tabrix {

// Polls once a second from `first` until the service reports the column
// ready, an index stops progressing, a poll fails or the deadline passes
// (the error is then the caller's; this returns nullopt).
Result<std::optional<records::ColumnOptimization>> wait_for_column_optimization(records::ColumnOptimization first,
                                                                                const api::ApiClient& client,
                                                                                std::optional<SteadyClock::time_point> deadline,
                                                                                const WaitClock& clock);

Result<void> run_optimize_column(const OptimizeColumnArgs& args, const TabrixServices& services,
                                 const WaitClock& clock = steady_wait_clock());
Result<void> run_unoptimize_column(const UnoptimizeColumnArgs& args, const TabrixServices& services);

}  // namespace lmr::commands::tabrix

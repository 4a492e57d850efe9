// Running `lmr tabrix columns optimize` (with its wait for the background
// index builds) and `columns unoptimize`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "commands/tabrix/columns.hpp"
#include "commands/tabrix/run_support.hpp"
#include "records/tabrix.hpp"

namespace lmr::commands::tabrix {

using SteadyClock = std::chrono::steady_clock;

// `timeout_seconds` from `now`; none when that moment lies beyond what the
// clock can hold, which means waiting without a deadline.
std::optional<SteadyClock::time_point> deadline_after(SteadyClock::time_point now, std::uint64_t timeout_seconds);

// What the wait needs of time: the clock, and a pause that ends early at the
// deadline. Tests pass a scripted one.
struct WaitClock {
    std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };
    std::function<void(SteadyClock::duration)> sleep;
};
WaitClock steady_wait_clock();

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

// The output of `workers usage`: one worker as labelled lines, every worker
// of the workspace as an aligned table, and the plain line of either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "records/workers.hpp"

namespace lmr::commands::workers {

// Whole credits without decimals ("3"), others rounded to two ("2.50").
std::string credits_text(double credits);

// A byte count in mebibytes with two decimals and " MB" ("1.50 MB").
std::string megabytes_text(std::uint64_t bytes);

// The --all table on standard output, or "No workers found in this
// workspace." on standard error when there are none.
Result<void> print_worker_usage_table(output::Console& console, const std::vector<records::GetWorkerUsageResponse>& usage);

// The labelled lines of one worker's usage on standard output.
Result<void> print_worker_usage_details(output::Console& console, const records::GetWorkerUsageResponse& usage);

// Six tab-separated fields: worker ID, name, space ID, credits, executions,
// window days.
Result<void> print_worker_usage_plain(output::Console& console, const records::GetWorkerUsageResponse& usage);

}  // namespace lmr::commands::workers

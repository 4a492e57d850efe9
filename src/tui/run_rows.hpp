// The rows of the run table on the worker dashboard's Runs tab.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/workers.hpp"

namespace lmr::tui {

using records::Run;

struct RunRowCell {
    std::string text;
    bool dimmed = false;
};

// One line of the table: RUN ID, NAME, ACTOR, EXIT, STARTED, ENDED. A run
// that ended with a code other than 0 is drawn in red.
struct RunRow {
    std::array<RunRowCell, 6> cells;
    bool red = false;
};

// Appends one row per run to `rows`, in the order given.
void build_run_rows(std::span<const Run> runs, std::vector<RunRow>& rows);

}  // namespace lmr::tui

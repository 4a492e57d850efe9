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

// The columns' widths: NAME (at least 12) takes what the others leave.
inline constexpr std::array<std::uint16_t, 6> kRunColumnWidths{20, 12, 24, 6, 20, 20};

// One line of the table: RUN ID, NAME, ACTOR, EXIT, STARTED, ENDED. A run
// that ended with a code other than 0 is drawn in red.
struct RunRow {
    std::array<RunRowCell, 6> cells;
    bool red = false;
};

// The row of one run in a table `columns` wide, each text cut to its
// column, so that a row costs what it shows.
RunRow run_row(const Run& run, std::size_t columns);

// Appends one row per run to `rows`, in the order given, for a table as
// wide as a terminal can be.
void build_run_rows(std::span<const Run> runs, std::vector<RunRow>& rows);

}  // namespace lmr::tui

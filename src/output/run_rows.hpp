// The rows of the run table on the worker dashboard's Runs tab.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lmr::output {

// The fields of a worker run that the run tables show. A stand-in for the
// service's run record until that record exists.
struct Run {
    std::string run_id;
    std::string name;
    std::optional<std::string> actor_name;
    std::optional<std::int64_t> exit_code;
    std::string started_at;  // ISO 8601
    std::optional<std::string> ended_at;
};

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

}  // namespace lmr::output

#include "tui/run_rows.hpp"

#include "output/time_text.hpp"

namespace lmr::tui {

using output::format_iso_timestamp;

namespace {

// The em dash stands for a missing exit code or end time; a missing actor
// gets an ASCII hyphen.
constexpr std::string_view kMissing = "\u2014";

}  // namespace

void build_run_rows(std::span<const Run> runs, std::vector<RunRow>& rows) {
    rows.reserve(rows.size() + runs.size());
    for (const auto& run : runs) {
        RunRow row;
        row.red = run.exit_code && *run.exit_code != 0;
        row.cells[0] = {run.run_id, true};
        row.cells[1] = {run.name};
        row.cells[2] = {run.actor_name && !run.actor_name->empty() ? *run.actor_name : "-"};
        row.cells[3] = {run.exit_code ? std::to_string(*run.exit_code) : std::string(kMissing)};
        row.cells[4] = {format_iso_timestamp(run.started_at)};
        row.cells[5] = {run.ended_at ? format_iso_timestamp(*run.ended_at) : std::string(kMissing)};
        rows.push_back(std::move(row));
    }
}

}  // namespace lmr::tui

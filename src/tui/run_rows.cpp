#include "tui/run_rows.hpp"

#include "tui/ui/pieces.hpp"

namespace lmr::tui {

namespace {

// The em dash stands for a missing exit code or end time; a missing actor
// gets an ASCII hyphen.
constexpr std::string_view kMissing = "\u2014";

}  // namespace

RunRow run_row(const Run& run, std::size_t columns) {
    // NAME's column is as wide as the table leaves it; the others are fixed.
    auto cut = [&](std::string_view text, std::size_t c) { return cell_text(text, c == 1 ? columns : kRunColumnWidths[c]); };
    RunRow row;
    row.red = run.exit_code && *run.exit_code != 0;
    row.cells[0] = {cut(run.run_id, 0), true};
    row.cells[1] = {cut(run.name, 1)};
    row.cells[2] = {run.actor_name && !run.actor_name->empty() ? cut(*run.actor_name, 2) : "-"};
    row.cells[3] = {run.exit_code ? std::to_string(*run.exit_code) : std::string(kMissing)};
    row.cells[4] = {timestamp_cell(run.started_at, kRunColumnWidths[4])};
    row.cells[5] = {run.ended_at ? timestamp_cell(*run.ended_at, kRunColumnWidths[5]) : std::string(kMissing)};
    return row;
}

void build_run_rows(std::span<const Run> runs, std::vector<RunRow>& rows) {
    rows.reserve(rows.size() + runs.size());
    for (const auto& run : runs) rows.push_back(run_row(run, UINT16_MAX));
}

}  // namespace lmr::tui

// The dashboard's drawing: the root that draws the screen on top, the open
// overlay and the status toast, and the views of each screen.
#pragma once

#include <cstdint>
#include <string>

#include "tui/app/state.hpp"
#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/widgets.hpp"

namespace lmr::tui {

// The whole frame. Drawing reads the state, except the activity log's view
// offset, which follows its selection.
void draw_dashboard(Buffer& buf, Rect area, TuiApp& app);

// The question of a confirmation, the capability key cut to `key_columns`.
std::string confirm_question_text(const ConfirmAction& action, std::size_t key_columns = SIZE_MAX);

// The worker table's rows for the matching rows of `window` only (name, ID
// unless compact, health cell), each text cut to its cell in a table
// `columns` wide.
std::vector<Row> worker_table_rows(const MatchingRows& rows, const RowWindow& window, bool compact,
                                   std::uint16_t columns = UINT16_MAX);

void draw_workers_screen(Buffer& buf, Rect area, TuiApp& app);
void draw_run_logs(Buffer& buf, Rect area, TuiApp& app);
void draw_capability_detail(Buffer& buf, Rect area, const TuiApp& app);
void draw_worker_detail(Buffer& buf, WorkerDetailState& state, Rect area, DetailTab tab, std::uint64_t ticks);

}  // namespace lmr::tui

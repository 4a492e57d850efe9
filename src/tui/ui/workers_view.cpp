// The workers screen: loading, failure and empty states, then the list with
// the selected worker's detail beside it (100 columns and more) or the list
// and the detail one at a time.
#include "base/ascii.hpp"
#include "tui/toolkit/glyphs.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/ui/pieces.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {

namespace {

// Compared with the width of the whole area, before the frame around the screen is taken off.
constexpr std::uint16_t kWideFrom = 100;
constexpr std::uint16_t kListPaneWidth = 35;
constexpr std::uint16_t kIdWidth = 20;
// Used both as the column's width and as the cut in health_cell, so the two cannot drift apart.
constexpr std::uint16_t kStatusWidth = 10;

Style highlight() { return Style{}.bold().with_bg(Color::DarkGray); }

// The health word is drawn upper-cased: only what its cell shows is cased.
Line health_cell(const WorkerHealth& health) {
    // Only a known health carries on to the word tests below; the other kinds return a dash or an
    // ellipsis without reading the text.
    switch (health.kind) {
        case WorkerHealth::Kind::Absent: return Line("\u2014", dim());
        case WorkerHealth::Kind::Pending: return Line("\u2026", dim());
        case WorkerHealth::Kind::Known: break;
    }
    if (health.text == "healthy") return Line("HEALTHY", fg(Color::Green));
    if (health.text == "error") return Line("ERROR", fg(Color::Red));
    if (health.text == "warning") return Line("WARNING", fg(Color::Yellow));
    // A word not listed above is cut to 10 columns and then cased, so "needs_configuration" would
    // show as "NEEDS_CONF". It is dimmed rather than coloured.
    return Line(ascii_upper(fit_prefix(health.text, kStatusWidth)), dim());
}

// `compact` must be the value worker_table_rows was given: it leaves out the ID cell there and the
// ID column here, and a mismatch would put the health under the wrong heading.
Table worker_table(std::vector<Row> rows, bool compact) {
    Table table;
    table.header.style = Style{}.bold().dim();
    if (compact) {
        table.header.cells = {Line("NAME"), Line("STATUS")};
        table.widths = {min(10), length(kStatusWidth)};
    } else {
        table.header.cells = {Line("NAME"), Line("ID"), Line("STATUS")};
        table.widths = {min(12), length(kIdWidth), length(kStatusWidth)};
    }
    table.rows = std::move(rows);
    table.highlight_symbol = "\u25B8 ";
    table.highlight_style = highlight();
    return table;
}

void draw_table(Buffer& buf, Rect area, const MatchingRows& rows, std::size_t selected, bool compact) {
    // The scroll position is not kept: the table starts from its first row
    // and moves only as far as the selection needs. Only the rows that fit
    // are made, so a frame costs the same with ten workers or thousands.
    const Rect shown = area.intersection(buf.area());
    // The height comes from the part of `area` that lies inside the buffer, so no rows are made
    // for places that cannot be drawn.
    const RowWindow window = table_row_window(rows.size(), TableState{0, selected}, shown.height);
    // The table holds only the window's rows, so the selection is counted from the window's start:
    // row 57 in a window that starts at 50 becomes row 7.
    TableState state{0, window.selected ? *window.selected - window.first : selected};
    worker_table(worker_table_rows(rows, window, compact, shown.width), compact).render(buf, area, state);
}

// The table above a one-row filter line.
std::pair<Rect, Rect> split_for_filter(Rect inner) {
    auto parts = split(inner, Direction::Vertical, {min(1), length(1)});
    return {parts[0], parts[1]};
}

void draw_master_detail(Buffer& buf, Rect inner, TuiApp& app, const MatchingRows& rows) {
    WorkersScreen& screen = app.workers_screen();
    // The list has a fixed width and the detail takes the rest, so a wider terminal gives its
    // extra columns to the detail.
    auto panes = split(inner, Direction::Horizontal, {length(kListPaneWidth), min(40)});
    const Style focused = fg(Color::Cyan);
    const Style unfocused = dim();

    // The title shows the filter's state: "Workers" without one, "Workers (/)" while it is empty,
    // and "Workers / abc" once it holds "abc".
    std::string label = "Workers";
    // The filter is the user's own typing, so it is taken whole.
    std::string title = !screen.filter ? " " + label + " "
                        : screen.filter->empty() ? " " + label + " (/) "
                                                 : " " + label + " / " + *screen.filter + " ";
    // The two boxes take opposite styles from the same flag, so exactly one pane looks focused.
    box(title, screen.detail_focused ? unfocused : focused).render(buf, panes[0]);
    Rect list = Block::inner(panes[0]);
    // Here the filter has its own row only while it is edited. Afterwards the title still shows
    // it, and the list gets that row back.
    if (screen.filter_editing) {
        auto [table_area, filter_area] = split_for_filter(list);
        draw_table(buf, table_area, rows, screen.selected, true);
        if (screen.filter) draw_filter_line(buf, *screen.filter, filter_area);
    } else {
        draw_table(buf, list, rows, screen.selected, true);
    }

    // This can be null, and each use of it below allows for that: the box is then drawn with a
    // blank name and a prompt inside.
    WorkerDetailState* state = selected_worker_details_mut(screen, app.workers, app.worker_details);
    std::string name = state ? cell_text(state->worker->name, panes[1].width) : std::string();
    box(" " + name + " ", screen.detail_focused ? focused : unfocused).render(buf, panes[1]);
    Rect detail = Block::inner(panes[1]);
    if (!state) {
        Paragraph{{Line("Select a worker to view details", dim())}}.render(buf, detail);
        return;
    }
    // The state is passed on as mutable because the run and capability tables render with the
    // table states kept in it.
    draw_worker_detail(buf, *state, detail, state->tab, app.ticks);
}

}  // namespace

std::vector<Row> worker_table_rows(const MatchingRows& rows, const RowWindow& window, bool compact, std::uint16_t columns) {
    std::vector<Row> out;
    out.reserve(window.count);
    // The second bound keeps the index valid should the window reach past the matching rows.
    for (std::size_t i = window.first; i < window.first + window.count && i < rows.size(); ++i) {
        const WorkerRow& r = rows[i];
        Row row;
        // The name is cut to the table's whole width, which is an upper bound for its column.
        row.cells.emplace_back(cell_text(r.worker->name, columns));
        if (!compact) row.cells.emplace_back(cell_text(r.worker->worker_id, kIdWidth), dim());
        row.cells.push_back(health_cell(r.health));
        out.push_back(std::move(row));
    }
    return out;
}

void draw_workers_screen(Buffer& buf, Rect area, TuiApp& app) {
    WorkersScreen& screen = app.workers_screen();
    const std::string title = "Workers";
    // The order of these tests decides what shows: loading hides an earlier error, and an error
    // hides workers already held. The list is reached only when neither is set and there are
    // workers.
    if (screen.loading) {
        draw_centered_message(buf, area, title, {Line("Loading workers...", dim())});
        return;
    }
    if (screen.error) {
        Block block = titled_block(title, help_bar_line({{"r", "retry"}, {"?", "help"}, {"q", "quit"}}));
        block.render(buf, area);
        Rect inner = Block::inner(area);
        // The three lines start one row above the middle: in 20 rows, 10 - 1 = 9 rows down. With a
        // height of 0 or 1 the halved height is 0, and sub keeps it from wrapping.
        Rect message{inner.x, static_cast<std::uint16_t>(inner.y + sub(static_cast<std::uint16_t>(inner.height / 2), 1)), inner.width,
                     std::min<std::uint16_t>(3, inner.height)};
        Paragraph{{Line("Failed to load workers", bold_fg(Color::Red)).centered(), Line("").centered(),
                   Line(cell_text(*screen.error, message.width), dim()).centered()}}
            .render(buf, message);
        return;
    }
    // This tests all workers, not the filtered rows. A filter that matches none goes on to the
    // list, where it can still be seen and changed.
    if (app.workers.empty()) {
        Block block = titled_block(title, help_bar_line({{"r", "refresh"}, {"esc", "back"}, {"?", "help"}, {"q", "quit"}}));
        block.render(buf, area);
        Rect inner = Block::inner(area);
        Paragraph{{Line("No workers found.", dim()).centered()}}.render(buf, inner.row(static_cast<std::uint16_t>(inner.height / 2)));
        return;
    }
    // Matched once here and handed to whichever layout draws the list, so the selection and the
    // rows refer to the same matches.
    const MatchingRows rows = matching_rows(screen, app.workers);
    if (area.width >= kWideFrom) {
        Block block = titled_block(title, help_bar_line({{"\u2191\u2193", "navigate"},
                                                         {"tab", "switch pane"},
                                                         {"\u2190\u2192", "tabs"},
                                                         {"enter", "select"},
                                                         {"r", "refresh"},
                                                         {"esc", "back"},
                                                         {"?", "help"},
                                                         {"q", "quit"}}));
        block.render(buf, area);
        draw_master_detail(buf, Block::inner(area), app, rows);
        return;
    }
    // Too narrow for two panes, the focused one takes the whole area. The flag that only colours
    // borders in the wide layout picks the view here.
    if (screen.detail_focused) {
        WorkerDetailState* state = selected_worker_details_mut(screen, app.workers, app.worker_details);
        std::string detail_title = "lmr \u203A Workers \u203A " + (state ? cell_text(state->worker->name, area.width) : std::string());
        Block block = titled_block(detail_title, help_bar_line({{"\u2190\u2192", "switch tabs"},
                                                                {"\u2191\u2193", "navigate"},
                                                                {"enter", "select"},
                                                                {"r", "refresh"},
                                                                {"esc", "back to list"},
                                                                {"?", "help"},
                                                                {"q", "quit"}}));
        block.render(buf, area);
        // Without a selected worker only the frame and its key hints are drawn.
        if (state) draw_worker_detail(buf, *state, Block::inner(area), state->tab, app.ticks);
        return;
    }
    Block block = titled_block(title, help_bar_line({{"\u2191\u2193", "navigate"},
                                                     {"/", "filter"},
                                                     {"enter", "view detail"},
                                                     {"r", "refresh"},
                                                     {"esc", "back"},
                                                     {"?", "help"},
                                                     {"q", "quit"}}));
    block.render(buf, area);
    Rect inner = Block::inner(area);
    // Unlike the wide layout, this title never shows the filter, so its row stays for as long as a
    // filter is set, edited or not.
    if (screen.filter) {
        auto [table_area, filter_area] = split_for_filter(inner);
        draw_table(buf, table_area, rows, screen.selected, false);
        draw_filter_line(buf, *screen.filter, filter_area);
    } else {
        draw_table(buf, inner, rows, screen.selected, false);
    }
}

}  // namespace lmr::tui

// One worker's detail: the tabs Overview, Runs and Env.
#include "base/ascii.hpp"
#include "tui/app/keys.hpp"
#include "tui/app/workers/capability_links.hpp"
#include "tui/run_rows.hpp"
#include "tui/toolkit/glyphs.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/ui/pieces.hpp"
#include "tui/ui/capability_cells.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {

namespace {

Style highlight() { return Style{}.bold().with_bg(Color::DarkGray); }

// Tags are compared exactly, in lower case, and one not listed here is drawn white.
Color tag_color(std::string_view tag) {
    if (tag == "sync" || tag == "ai_connector") return Color::Blue;
    if (tag == "oauth") return Color::Magenta;
    if (tag == "action") return Color::Yellow;
    if (tag == "webhook") return Color::Green;
    if (tag == "tool") return Color::Cyan;
    return Color::White;
}

Color status_color(std::string_view status) {
    if (status == "error") return Color::Red;
    if (status == "healthy") return Color::Green;
    if (status == "warning") return Color::Yellow;
    if (status == "initializing") return Color::Cyan;
    if (status == "needs_configuration") return Color::DarkGray;
    return Color::White;
}

// `row` counts from the top of `area`, not of the buffer.
void centered_line(Buffer& buf, Rect area, std::uint16_t row, Line line) {
    Paragraph{{std::move(line.centered())}}.render(buf, area.row(row));
}

void draw_section_error(Buffer& buf, Rect area, const std::string& text) {
    // The text starts at the middle row and may use what is left below it: in 9 rows it starts 4
    // down and has 5. Taking the offset off the height keeps the rectangle inside `area`.
    Rect rows{area.x, static_cast<std::uint16_t>(area.y + area.height / 2), area.width, sub(area.height, static_cast<std::uint16_t>(area.height / 2))};
    Paragraph{{Line(cell_text(text, area.width), fg(Color::Red)).centered(), Line("Press r to retry", dim()).centered()}}.render(buf, rows);
}

Line hint_line() {
    Line line;
    line.push("hint: ", bold_fg(Color::Cyan)).push("use `lmr workers env` to manage env vars", dim());
    return line;
}

}  // namespace

// Shared with the capability view: the type cell and the status cell.
Line capability_type_line(std::string_view tag, std::size_t columns) {
    // The tag is cut before it is upper-cased, so a long one costs only its cell, but the colour
    // is chosen from the whole tag as sent.
    return Line(ascii_upper(fit_prefix(tag, columns)), bold_fg(tag_color(tag)));
}

Line sync_status_line(const records::SyncTaskStatus& status, std::size_t columns) {
    // Being disabled wins over the status word, so a paused task shows PAUSED even when its last
    // status was an error.
    if (status.disabled) return Line("PAUSED", bold_fg(Color::Yellow));
    // The colour is looked up with the uncut, uncased word, since status_color knows only the
    // lower-case forms.
    return Line(ascii_upper(fit_prefix(status.status, columns)), bold_fg(status_color(status.status)));
}

constexpr std::uint16_t kTypeWidth = 10;
constexpr std::uint16_t kStatusWidth = 18;

// The NAME column takes what TYPE and STATUS leave of a table `columns` wide.
std::vector<Row> capability_rows(const WorkerDetailState& state, const CapabilityList& caps, std::size_t columns) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < caps.size(); ++i) {
        const records::Capability& cap = *caps[i];
        Row row;
        // The key is cut to the whole table's width, an upper bound for the NAME column, whose
        // real width is not known here.
        row.cells.emplace_back(cell_text(cap.key, columns));
        row.cells.push_back(capability_type_line(cap.tag, kTypeWidth));
        // The status is asked for by position, so `caps` must be the list held by this same
        // `state`, in its own order. A null result becomes a dash.
        const records::SyncTaskStatus* s = capability_status(state, i);
        row.cells.push_back(s ? sync_status_line(*s, kStatusWidth) : Line("\u2014", dim()));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> run_rows(const std::vector<const records::Run*>& runs, std::size_t columns) {
    std::vector<Row> rows;
    rows.reserve(runs.size());
    for (const auto* run : runs) {
        RunRow built = run_row(*run, columns);
        Row row;
        for (std::size_t c = 0; c < built.cells.size(); ++c) {
            auto& cell = built.cells[c];
            Style style = cell.dimmed ? dim() : Style{};
            // Cell 3 is the EXIT column in the header that draw_worker_detail sets, so this index
            // must follow any change in the column order. Red replaces the dimmed style rather
            // than adding to it.
            if (c == 3 && built.red) style = fg(Color::Red);
            row.cells.emplace_back(std::move(cell.text), style);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void draw_worker_detail(Buffer& buf, WorkerDetailState& state, Rect area, DetailTab tab, std::uint64_t ticks) {
    auto parts = split(area, Direction::Vertical, {length(2), min(1)});
    Tabs tabs;
    tabs.titles = {"Overview", "Runs", "Env"};
    // The enum's value serves as an index, so the titles must stand in the order of DetailTab.
    tabs.selected = static_cast<std::size_t>(tab);
    tabs.highlight_style = Style{}.bold().with_fg(Color::Yellow);
    // Reversal is added with |= so that the bold set just before is kept.
    tabs.highlight_style.add |= kReversed;
    tabs.render(buf, parts[0]);
    Rect content = parts[1];
    // Made a std::string so that the loading texts below can be joined to it with +.
    const std::string spinner(spinner_frame(ticks));

    if (tab == DetailTab::Overview) {
        // Four field lines in five rows leave a blank row above the capabilities.
        auto overview = split(content, Direction::Vertical, {length(5), min(3)});
        const records::Worker& w = *state.worker;
        const std::uint16_t width = overview[0].width;
        Paragraph{{field_line("Worker ID", cell_text(w.worker_id, width)), field_line("Created", timestamp_cell(w.created_at, width)),
                   field_line("Updated", timestamp_cell(w.updated_at, width)),
                   field_line("Updated by", w.updated_by_name && !w.updated_by_name->empty() ? cell_text(*w.updated_by_name, width) : "-")}}
            .render(buf, overview[0]);
        Rect caps_area = overview[1];
        if (std::holds_alternative<NotLoaded>(state.capabilities)) {
            Paragraph{{Line(spinner + " Loading capabilities\u2026", dim())}}.render(buf, caps_area);
        } else if (const auto* failed = std::get_if<Failed>(&state.capabilities)) {
            Paragraph{{Line(cell_text(failed->text, caps_area.width), fg(Color::Red))}}.render(buf, caps_area);
        } else if (const auto* caps = loaded(state.capabilities); caps->empty()) {
            Paragraph{{Line("No capabilities found.", dim())}}.render(buf, caps_area);
        } else {
            Table table;
            table.header = Row{{Line("NAME"), Line("TYPE"), Line("STATUS")}, Style{}.bold().dim()};
            // TYPE and STATUS have the same fixed widths that capability_rows cuts their text to.
            // NAME gets the rest, and at least 12 columns are asked for it.
            table.widths = {min(12), length(kTypeWidth), length(kStatusWidth)};
            table.rows = capability_rows(state, *caps, caps_area.width);
            table.highlight_symbol = "\u25B8 ";
            table.highlight_style = highlight();
            table.render(buf, caps_area, state.capability_table);
        }
        return;
    }

    if (tab == DetailTab::Runs) {
        // Failure is ruled out first, so that a null from loaded() can then be read as still
        // loading.
        if (const auto* failed = std::get_if<Failed>(&state.runs)) {
            draw_section_error(buf, content, failed->text);
            return;
        }
        const auto* runs = loaded(state.runs);
        if (!runs) {
            centered_line(buf, content, content.height / 2, Line(spinner + " Loading runs\u2026", dim()));
            return;
        }
        if (runs->empty()) {
            centered_line(buf, content, content.height / 2, Line("No runs found.", dim()));
            return;
        }
        // The filter is applied only once the unfiltered list is known not to be empty, which
        // keeps "No runs found." apart from "No matching runs." further down.
        auto filtered = matching_runs(state);
        Rect table_area = content;
        // A filter that is set but still empty also takes the bottom row, so the user sees where
        // the typing goes.
        if (state.run_filter) {
            auto rows = split(content, Direction::Vertical, {min(1), length(1)});
            table_area = rows[0];
            Line filter;
            // The filter may be a capability key the service sent (`v`).
            filter.push(" / ", bold_fg(Color::Cyan)).push(cell_text(*state.run_filter, rows[1].width));
            // While the filter is edited a block marks the cursor; afterwards the same place tells
            // how to clear it.
            if (state.run_filter_editing) {
                filter.push("\u2588", fg(Color::Cyan));
            } else {
                filter.push("  (Esc to clear)", dim());
            }
            Paragraph{{filter}}.render(buf, rows[1]);
        }
        // Tested after the filter line is drawn, so a filter that matches nothing stays visible.
        // The message is centred in the table's part, clear of that line.
        if (filtered.empty()) {
            centered_line(buf, table_area, table_area.height / 2, Line("No matching runs.", dim()));
            return;
        }
        Table table;
        table.header = Row{{Line("RUN ID"), Line("NAME"), Line("ACTOR"), Line("EXIT"), Line("STARTED"), Line("ENDED")}, Style{}.bold().dim()};
        // The six widths stand in the header's order. Only the second, NAME, is a minimum that may
        // grow; the others are fixed.
        const auto& w = kRunColumnWidths;
        table.widths = {length(w[0]), min(w[1]), length(w[2]), length(w[3]), length(w[4]), length(w[5])};
        table.rows = run_rows(filtered, table_area.width);
        table.highlight_symbol = "\u25B8 ";
        table.highlight_style = highlight();
        table.render(buf, table_area, state.run_table);
        return;
    }

    // Any tab other than the two handled above ends here, so a new tab needs its own branch before
    // this.
    if (const auto* failed = std::get_if<Failed>(&state.secrets)) {
        draw_section_error(buf, content, failed->text);
        return;
    }
    const auto* secrets = loaded(state.secrets);
    if (!secrets) {
        centered_line(buf, content, content.height / 2, Line(spinner + " Loading environment variables\u2026", dim()));
        return;
    }
    if (secrets->empty()) {
        centered_line(buf, content, content.height / 2, Line("No environment variables found.", dim()));
        // Two rows below the message, which leaves one blank row between them.
        centered_line(buf, content, static_cast<std::uint16_t>(content.height / 2 + 2), hint_line());
        return;
    }
    std::vector<Line> lines;
    // The heading is padded to the same 30 characters as the keys below, so that CREATED stands
    // over the dates.
    lines.emplace_back(pad_right("KEY", 30) + "CREATED", Style{}.bold().dim());
    lines.emplace_back("");
    for (const auto& s : *secrets) {
        Line line;
        // pad_right does not cut, so a key longer than 30 characters pushes its date to the right.
        // The key itself is cut only to the pane's width.
        line.push(pad_right(cell_text(s.key, content.width), 30)).push(timestamp_cell(s.created_at, content.width), dim());
        lines.push_back(std::move(line));
    }
    lines.emplace_back("");
    lines.push_back(hint_line());
    // Heading, variables and hint form one paragraph, so env_scroll applies to all of them and the
    // heading is not fixed at the top.
    Paragraph{std::move(lines), false, state.env_scroll}.render(buf, content);
}

}  // namespace lmr::tui

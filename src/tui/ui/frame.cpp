// The drawing root, the overlays and the status toast.
#include <cstdio>

#include "base/utf8.hpp"
#include "tui/toolkit/glyphs.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/ui/pieces.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {

namespace {

std::string type_word(CapabilityType t) { return std::string(records::wire_name(t)); }

// Rows of at most `width` bytes, words kept whole.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
    // Splits at newlines first, then fills rows greedily. Lines that are blank or hold just
    // whitespace produce no row, so an empty text gives an empty result. A word longer than
    // `width` is not broken and gets an overlong row to itself.
    std::vector<std::string> rows;
    std::size_t start = 0;
    // `<=` lets the last line through when no newline ends it; `start` then becomes size + 1 and
    // the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        std::string row;
        bool has_row = false;
        std::size_t pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && is_unicode_whitespace(decode_utf8(line, pos).code_point.value_or(0))) pos += decode_utf8(line, pos).length;
            if (pos >= line.size()) break;
            std::size_t word_end = pos;
            while (word_end < line.size()) {
                Utf8Char c = decode_utf8(line, word_end);
                // Bytes that do not decode count as part of the word. The scan advances by the
                // decoded length, so that must be at least 1 for the loop to end.
                if (c.code_point && is_unicode_whitespace(*c.code_point)) break;
                word_end += c.length;
            }
            std::string_view word = line.substr(pos, word_end - pos);
            pos = word_end;
            // The 1 stands for the joining space. With a width of 10, "aaaa bbbbb cc" gives 4 + 1
            // + 5 = 10, which fits, then 10 + 1 + 2 = 13, so "cc" starts a new row. Bytes are
            // counted, so rows with multibyte characters can break early.
            if (!has_row) {
                row = std::string(word);
                has_row = true;
            } else if (row.size() + 1 + word.size() <= width) {
                row += " ";
                row += word;
            } else {
                rows.push_back(std::move(row));
                row = std::string(word);
            }
        }
        if (has_row) rows.push_back(std::move(row));
        start = end + 1;
    }
    return rows;
}

void draw_error_frame(Buffer& buf, Rect area, const TuiApp& app, const Overlay::Error& error) {
    // The message and the hint wrap within the frame.
    const std::size_t room = wrap_cut_columns(area.width, area.height);
    std::vector<Line> lines;
    lines.emplace_back("");
    lines.emplace_back("Error", bold_fg(Color::Red));
    lines.emplace_back("");
    lines.emplace_back(cell_text(error.message, room));
    // The hint brings its own blank line, so an error without one leaves no gap.
    if (error.hint) {
        lines.emplace_back("");
        Line hint;
        hint.push("hint: ", bold_fg(Color::Cyan)).push(cell_text(*error.hint, room), dim());
        lines.push_back(std::move(hint));
    }
    lines.emplace_back("");
    lines.emplace_back("Press any key to dismiss", dim());
    draw_centered_message(buf, area, breadcrumb_title(app, area.width), std::move(lines));
}

void draw_confirm(Buffer& buf, Rect area, const Overlay::Confirm& confirm) {
    // Four fifths of the width, held between 30 and 60: an area of 50 columns gives 40, one of 100
    // gives 60 instead of 80.
    std::uint16_t k = static_cast<std::uint16_t>(std::clamp<int>(4 * area.width / 5, 30, 60));
    // The key in the question wraps over the rows of the box at most.
    auto rows = wrap_words(confirm_question_text(confirm.action, wrap_cut_columns(k, area.height)), k > 2 ? k - 2u : 0u);
    // The 4 extra rows are two borders, the blank line and the answer line, so a question of two
    // rows asks for a box of 6.
    auto height = std::min<std::size_t>(sub(area.height, 2), rows.size() + 4);
    Rect box_area = centered(area, k, static_cast<std::uint16_t>(height));
    // The screen behind is already drawn into this buffer; without clearing, its cells would show
    // through wherever the box writes nothing.
    buf.clear(box_area);
    box(std::nullopt, fg(Color::Yellow)).render(buf, box_area);
    std::vector<Line> lines;
    for (auto& r : rows) lines.push_back(Line(std::move(r)).centered());
    lines.push_back(Line(""));
    Line answer;
    answer.push("[y]", bold()).push(" yes  ").push("[n]", bold()).push(" no");
    lines.push_back(std::move(answer.centered()));
    // No wrapping is asked for, as wrap_words has already fitted the rows to the box less its two
    // border columns.
    Paragraph{std::move(lines)}.render(buf, Block::inner(box_area));
}

void draw_help(Buffer& buf, Rect area, const Overlay::Help& help) {
    // The 5 extra rows are two borders, a blank line above and below the entries, and the closing
    // line. When the area is too low for that, the last lines are the ones cut.
    auto height = std::min<std::size_t>(sub(area.height, 4), help.entries.size() + 5);
    Rect box_area = centered(area, 60, static_cast<std::uint16_t>(height));
    buf.clear(box_area);
    box(" Help ", fg(Color::Cyan)).render(buf, box_area);
    std::vector<Line> lines;
    lines.emplace_back("");
    for (const auto& [key, what] : help.entries) {
        Line line;
        line.push("  " + pad_right(key, 18), bold()).push(what);
        lines.push_back(std::move(line));
    }
    lines.emplace_back("");
    lines.push_back(Line("Press any key to dismiss", dim()).centered());
    Paragraph{std::move(lines)}.render(buf, Block::inner(box_area));
}

// A missing status and codes outside the three ranges share the neutral grey: 204 is green, 404
// yellow, 503 red, 302 grey.
Color status_color(std::optional<std::uint16_t> status) {
    if (!status) return Color::DarkGray;
    if (*status >= 200 && *status <= 299) return Color::Green;
    if (*status >= 400 && *status <= 499) return Color::Yellow;
    if (*status >= 500 && *status <= 599) return Color::Red;
    return Color::DarkGray;
}

std::string duration_text(Duration elapsed) {
    auto ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    // The fraction of a millisecond is dropped before the comparison: 999.9 ms reads "999ms" and
    // 1000 ms reads "1.0s". Longer times stay in seconds, so 75 seconds is "75.0s".
    if (ms < 1000) return std::to_string(ms) + "ms";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1fs", std::chrono::duration<double>(elapsed).count());
    return buf;
}

std::string age_text(Instant at, Instant now) {
    std::uint64_t s = whole_seconds(at, now);
    // Minutes are rounded down and there is no larger unit: 59 seconds is "59s", 119 is "1m", an
    // hour is "60m".
    if (s < 60) return std::to_string(s) + "s";
    return std::to_string(s / 60) + "m";
}

// Draws the log over the current screen. `log` is not const because the scroll position is
// corrected here and kept for the next frame.
void draw_activity_log(Buffer& buf, Rect area, TuiApp& app, Overlay::ActivityLog& log) {
    std::uint16_t width = std::min<std::uint16_t>(sub(area.width, 4), 100);
    Rect box_area = centered_horizontally(area, width);
    box_area.y = static_cast<std::uint16_t>(area.y + std::min<std::uint16_t>(2, area.height));
    box_area.height = sub(area.height, 4);
    buf.clear(box_area);
    Block block = box(" Activity Log ", fg(Color::Cyan));
    block.footer = help_bar_line({{"\u2191\u2193", "scroll"}, {"L/Esc", "close"}});
    block.render(buf, box_area);
    Rect inner = Block::inner(box_area);
    const std::uint16_t w = inner.width;
    const std::uint16_t h = inner.height;
    if (app.activity.empty()) {
        Paragraph{{Line("No activity yet.", dim()).centered()}}.render(buf, inner.row(static_cast<std::uint16_t>(h / 2)));
        return;
    }
    std::vector<Line> lines;
    Line header;
    // Four columns, matching the selection marker and the tick or cross that start each entry, two
    // columns apiece. The widths used in the header must change together with those in the loop.
    header.push("    ");
    header.push("MTD   " + pad_right("ACTION", 35) + pad_left("STATUS", 6) + "  " + pad_left("TIME", 5) + "  AGO", Style{}.bold().dim());
    lines.push_back(std::move(header));

    // One row goes to the header and one is held back for the error line under the selected entry,
    // so 20 inner rows show 18 entries.
    const std::size_t shown = sub(h, 2);
    if (log.selected < log.scroll) log.scroll = log.selected;
    // Scrolls just far enough to make the selection the last entry shown: with 18 shown, selecting
    // 20 from scroll 0 gives 20 - 18 + 1 = 3, so entries 3 to 20. With nothing shown, the formula
    // would put the scroll past the selection.
    if (shown > 0 && log.selected >= log.scroll + shown) log.scroll = log.selected - shown + 1;
    const Instant now = app.clock->now();
    for (std::size_t i = log.scroll; i < app.activity.size() && i < log.scroll + shown; ++i) {
        const ActivityEntry& e = app.activity[i];
        const bool selected = i == log.selected;
        Line line;
        line.push(selected ? "\u25B8 " : "  ", bold());
        line.push(e.error ? "\u2717 " : "\u2713 ", fg(e.error ? Color::Red : Color::Green));
        line.push(pad_right(e.label, 6), fg(Color::Cyan));
        // Cutting to 34 and padding to 35 keeps a gap before the status column.
        line.push(pad_right(char_prefix(e.description, 34), 35));
        // A status of 0 is shown like a missing one, and status_color gives both the same grey.
        std::string status = e.status && *e.status != 0 ? std::to_string(*e.status) : "\u2014";
        line.push(pad_left(status, 6), fg(status_color(e.status)));
        line.push("  " + pad_left(duration_text(e.elapsed), 5), dim());
        line.push("  " + pad_left(age_text(e.at, now), 3), dim());
        lines.push_back(std::move(line));
        if (selected && e.error) {
            // Below 8 columns the unsigned `w - 8u` would wrap round to a huge length, hence the
            // separate case. Otherwise the 8 covers the indent of 6 and leaves 2 columns free.
            std::string_view text = w < 8 ? fit_prefix(*e.error, w) : char_prefix(*e.error, w - 8u);
            lines.emplace_back("      " + std::string(text), fg(Color::Red).dim());
        }
    }
    Paragraph{std::move(lines)}.render(buf, inner);
}

void draw_toast(Buffer& buf, Rect area, const StatusMessage& status) {
    std::string_view icon;
    Color color = Color::DarkGray;
    if (status.kind == StatusKind::Success) {
        icon = "\u2713 ";
        color = Color::Green;
    } else if (status.kind == StatusKind::Error) {
        icon = "\u26A0 ";
        color = Color::Yellow;
    }
    // Worked out in signed numbers, as narrow areas go below zero. The icons are 4 bytes long, so
    // 80 columns leave 40 - 8 = 32 bytes for the message, while 10 columns give 5 - 8 = -3, raised
    // to 0.
    const long limit = std::max<long>(0, static_cast<long>(area.width / 2) - static_cast<long>(icon.size() + 4));
    std::string_view whole = status.text;
    std::string message(byte_prefix(whole, static_cast<std::size_t>(limit)));
    if (message.size() < whole.size()) message += "\u2026";
    std::string text = " " + std::string(icon) + message + " ";
    // The width is taken in bytes, so an icon or ellipsis makes the toast a little wider than its
    // text.
    auto g = static_cast<std::uint16_t>(std::min<std::size_t>(sub(area.width, 2), text.size()));
    if (g == 0) return;
    // Two columns stay free on the right and one row below: in an 80 by 24 area, a toast 11 wide
    // starts at column 67 of row 22.
    Rect toast{static_cast<std::uint16_t>(area.x + sub(area.width, static_cast<std::uint16_t>(g + 2))),
               static_cast<std::uint16_t>(area.y + sub(area.height, 2)), g, 1};
    Paragraph{{Line(std::move(text), bold_fg(color))}}.render(buf, toast);
}

}  // namespace

std::string confirm_question_text(const ConfirmAction& action, std::size_t key_columns) {
    if (const auto* t = std::get_if<ConfirmAction::Trigger>(&action.v)) {
        return "Trigger " + type_word(t->capability_type) + " \"" + cell_text(t->capability_key, key_columns) + "\"?";
    }
    // `paused` is the state being asked for, not the current one. An action that is neither of the
    // two kinds would make `std::get` throw.
    const auto& p = std::get<ConfirmAction::SetPaused>(action.v);
    return std::string(p.paused ? "Pause " : "Resume ") + type_word(p.capability_type) + " \"" + cell_text(p.capability_key, key_columns) +
           "\"?";
}

void draw_dashboard(Buffer& buf, Rect area, TuiApp& app) {
    // An error takes the place of the whole frame, so neither the screen nor the toast is drawn
    // with it.
    if (app.overlay) {
        if (const auto* error = std::get_if<Overlay::Error>(&app.overlay->v)) {
            draw_error_frame(buf, area, app, *error);
            return;
        }
    }
    if (std::holds_alternative<WorkersScreen>(app.top())) {
        draw_workers_screen(buf, area, app);
    } else if (std::holds_alternative<CapabilityDetailScreen>(app.top())) {
        draw_capability_detail(buf, area, app);
    } else {
        // Whatever is not one of the two screens above is drawn as run logs, so a new screen type
        // needs its branch before this one.
        draw_run_logs(buf, area, app);
    }
    // Overlays come after the screen because they clear and overwrite part of it. The variant
    // holds one alternative, so at most one of these draws.
    if (app.overlay) {
        if (auto* c = std::get_if<Overlay::Confirm>(&app.overlay->v)) draw_confirm(buf, area, *c);
        if (auto* h = std::get_if<Overlay::Help>(&app.overlay->v)) draw_help(buf, area, *h);
        if (auto* l = std::get_if<Overlay::ActivityLog>(&app.overlay->v)) draw_activity_log(buf, area, app, *l);
    }
    // Drawn last so that it stays visible on top of an overlay.
    if (app.status) draw_toast(buf, area, *app.status);
}

}  // namespace lmr::tui

// One run: its fields, then its log text, scrolled together.
#include <limits>

#include "tui/toolkit/glyphs.hpp"
#include "tui/ui/pieces.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {

void draw_run_logs(Buffer& buf, Rect area, TuiApp& app) {
    // The top screen must be a run-log screen, or std::get throws.
    auto& screen = std::get<RunLogsScreen>(app.top());
    Block block = titled_block(breadcrumb_title(app, area.width),
                               help_bar_line({{"\u2191\u2193", "scroll"}, {"c", "copy"}, {"esc", "back"}, {"?", "help"}, {"q", "quit"}}));
    block.render(buf, area);
    Rect inner = Block::inner(area);
    const records::Run& run = *screen.run;
    auto label = [](std::string_view text) { return Span{std::string(text), fg(Color::Cyan)}; };
    auto field = [&](std::string_view text) { return Span{cell_text(text, inner.width), {}}; };
    std::vector<Line> lines;
    lines.push_back(Line({label("  Run      "), field(run.run_id)}));
    lines.push_back(Line({label("  Name     "), field(run.name)}));
    lines.push_back(Line({label("  Actor    "), field(run.actor_name && !run.actor_name->empty() ? std::string_view(*run.actor_name) : "-")}));
    // A run without an exit code gets a yellow dash. The code is tested for presence first because
    // the next tests dereference it.
    Span exit = !run.exit_code ? Span{"\u2014", fg(Color::Yellow)}
                : *run.exit_code == 0 ? Span{"0", fg(Color::Green)}
                                      : Span{std::to_string(*run.exit_code), fg(Color::Red)};
    lines.push_back(Line({label("  Exit     "), exit}));
    lines.push_back(Line({label("  Started  "), Span{timestamp_cell(run.started_at, inner.width), {}}}));
    lines.push_back(Line({label("  Ended    "), Span{run.ended_at ? timestamp_cell(*run.ended_at, inner.width) : "running", {}}}));
    lines.push_back(separator_line(2, 40));
    if (screen.loading) {
        lines.emplace_back("  Loading logs...", dim());
    } else if (screen.logs.empty()) {
        lines.emplace_back("  (no logs)", dim());
    } else {
        const std::string_view text = screen.logs.view();
        // The scroll stops at its type's end: no log line past that and this
        // screen's height can be drawn, so none is looked for.
        constexpr std::size_t kMostScroll = std::numeric_limits<decltype(screen.scroll)>::max();
        // The min keeps the unsigned subtraction from wrapping. With a 16-bit scroll, 7 header
        // lines and 20 rows, the reach is 65535 - 7 + 20 = 65548 lines.
        const std::size_t reach = kMostScroll - std::min(kMostScroll, lines.size()) + inner.height;
        // This must come before size() and line() are used below, since they answer for the text,
        // width and reach given here.
        screen.lines.update(text, screen.logs_version, screen.logs_kept, inner.width, reach);
        // Only the rows on screen become lines to draw.
        std::size_t first_log = screen.scroll > lines.size() ? screen.scroll - lines.size() : 0;
        std::size_t skip_header = std::min<std::size_t>(screen.scroll, lines.size());
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skip_header));
        // The header lines still left count towards the height, so the log gets only the rows
        // below them.
        for (std::size_t i = first_log; i < screen.lines.size() && lines.size() < inner.height; ++i) {
            lines.emplace_back(std::string(screen.lines.line(text, i)));
        }
        // No scroll is passed, because the lines above were already picked by it; passing it would
        // apply it twice.
        Paragraph{std::move(lines)}.render(buf, inner);
        return;
    }
    Paragraph{std::move(lines), false, screen.scroll}.render(buf, inner);
}

}  // namespace lmr::tui

// What the long-text benches read on the dashboard's 200x50 screen (the
// list's selection, the focused pane, the selected tab, the run log screen,
// help, the worker filter), and the steps they take: a key timed from its
// press to its effect on screen, a rest with the dashboard's memory and CPU
// sampled, and `q` timed to the process's end. Every wait gives up.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard_session.hpp"

namespace lmr::bench {

using Clock = std::chrono::steady_clock;
using Shown = std::function<bool(const TerminalScreen&)>;

constexpr auto kFirstGiveUp = std::chrono::seconds(120);
constexpr auto kKeyGiveUp = std::chrono::seconds(20);
constexpr auto kQuitGiveUp = std::chrono::seconds(20);
// The list pane and the borders before it on a 200-column terminal; the
// detail pane's left border is the column after it.
constexpr std::size_t kListColumns = 37;
constexpr std::size_t kDetailBorder = 36;
constexpr const char* kDown = "\x1b[B";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kRight = "\x1b[C";
constexpr const char* kLeft = "\x1b[D";
constexpr const char* kEnter = "\r";
constexpr const char* kEsc = "\x1b";

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The list row the selection marker is on (0 for the first worker), or -1.
inline int selected_row(const TerminalScreen& screen) {
    static const std::string marker = "\u25B8 ";
    std::optional<std::size_t> header;
    for (std::size_t y = 0; y < screen.rows(); ++y) {
        const std::string row = screen.row(y, 0, kListColumns);
        if (!header && row.find("NAME") != std::string::npos) header = y;
        if (header && y > *header && row.find(marker) != std::string::npos) return static_cast<int>(y - *header - 1);
    }
    return -1;
}

// The rows show with the selection on the first.
inline bool rows_shown(const TerminalScreen& screen) { return screen.contains("worker number 9") && selected_row(screen) == 0; }

// Whether an SGR parameter list ("0;1;36") holds `code`.
inline bool has_code(std::string_view style, std::string_view code) {
    while (!style.empty()) {
        const auto semicolon = style.find(';');
        if (style.substr(0, semicolon) == code) return true;
        if (semicolon == std::string_view::npos) break;
        style.remove_prefix(semicolon + 1);
    }
    return false;
}

// The focused pane's border is cyan, the other's dim.
inline bool detail_focused(const TerminalScreen& screen) { return has_code(screen.style(1, kDetailBorder), "36"); }

// The column where the ASCII `text` starts in row `y`, from column `from` on.
inline std::optional<std::size_t> column_of(const TerminalScreen& screen, std::size_t y, std::string_view text, std::size_t from) {
    for (std::size_t x = from; x + text.size() <= screen.columns(); ++x) {
        std::size_t i = 0;
        while (i < text.size() && screen.cell(y, x + i) == std::string_view(&text[i], 1)) ++i;
        if (i == text.size()) return x;
    }
    return std::nullopt;
}

// The detail pane's tab drawn reversed: "Overview", "Runs", "Env", or "".
inline std::string selected_tab(const TerminalScreen& screen) {
    for (std::size_t y = 0; y < screen.rows(); ++y) {
        const auto overview = column_of(screen, y, "Overview", kDetailBorder);
        if (!overview) continue;
        for (std::string_view tab : {"Overview", "Runs", "Env"}) {
            const auto x = column_of(screen, y, tab, *overview);
            if (x && has_code(screen.style(y, *x), "7")) return std::string(tab);
        }
        return {};
    }
    return {};
}

inline bool run_log_shown(const TerminalScreen& screen) { return screen.contains("  Run      "); }
inline bool help_shown(const TerminalScreen& screen) { return screen.contains(" Help "); }

// The list pane's title and its filter line being typed ("/ wo█").
inline std::string list_title(const TerminalScreen& screen) { return screen.row(1, 0, kListColumns); }
inline bool filter_line_shown(const TerminalScreen& screen, std::string_view typed) {
    const std::string line = "/ " + std::string(typed) + "\u2588";
    for (std::size_t y = 2; y < screen.rows(); ++y) {
        if (screen.row(y, 0, kListColumns).find(line) != std::string::npos) return true;
    }
    return false;
}

// A step of a walk: keys to press (none for a wait on the service) and the
// screen that shows they took effect.
struct Step {
    std::string label;
    std::string keys;
    Shown shown;
};

// A step's time from its keys to its effect, nothing when it gave up.
struct Timed {
    std::string label;
    bool key = true;
    std::optional<Clock::duration> took;
};

// Down (or Up) pressed `count` times from list row `from`, each shown by
// the selection's move.
inline std::vector<Step> moves(int from, int count, int rows, bool down) {
    std::vector<Step> steps;
    for (int k = 1; k <= count; ++k) {
        const int target = ((from + (down ? k : -k)) % rows + rows) % rows;
        steps.push_back({down ? "Down" : "Up", down ? kDown : kUp, [target](const TerminalScreen& s) { return selected_row(s) == target; }});
    }
    return steps;
}
inline std::vector<Step> downs(int from, int count, int rows) { return moves(from, count, rows, true); }
inline std::vector<Step> ups(int from, int count, int rows) { return moves(from, count, rows, false); }

// Takes the steps in turn; a step that gave up ends the walk, and the steps
// after it are not taken.
inline std::vector<Timed> walk(Dashboard& dashboard, const std::vector<Step>& steps) {
    std::vector<Timed> times;
    for (const auto& step : steps) {
        const auto pressed = Clock::now();
        if (!step.keys.empty()) dashboard.type(step.keys);
        const bool shown = read_until_shown(dashboard, step.shown, pressed + kKeyGiveUp);
        times.push_back({step.label, !step.keys.empty(), shown ? std::optional(Clock::now() - pressed) : std::nullopt});
        if (!shown) break;
    }
    return times;
}

// Prints each step's time, and whether every step was taken with each key's
// effect shown within `target_ms`.
inline void print_walk(const std::vector<Timed>& times, std::size_t steps, double target_ms) {
    bool ok = times.size() == steps;
    for (const auto& t : times) {
        if (!t.took) {
            std::printf(" %s gave-up(%lld s)", t.label.c_str(), static_cast<long long>(kKeyGiveUp.count()));
            ok = false;
            continue;
        }
        std::printf(" %s %.0f", t.label.c_str(), ms(*t.took));
        if (t.key && ms(*t.took) > target_ms) ok = false;
    }
    if (times.size() < steps) std::printf(" (%zu steps not taken)", steps - times.size());
    if (ok) {
        std::printf(" ms: keys ok");
    } else {
        std::printf(" ms: keys MISSED %.0f ms", target_ms);
    }
}

// A rest at the dashboard's screen: resident memory after 20 s and at the
// end, the peak over the process's life, CPU over the rest. A rest whose
// memory passes `cap` is cut short there.
struct Rest {
    long rss_20_kib = -1;
    long rss_end_kib = -1;
    long peak_kib = -1;
    double cpu = -1;
    Clock::duration lasted{};
    bool over_cap = false;
    bool ended = false;
};

inline Rest rest(Dashboard& dashboard, Clock::duration length, long cap_kib) {
    Rest r;
    const double cpu_before = cpu_seconds(dashboard.pid());
    const auto start = Clock::now();
    auto next_sample = start;
    while (Clock::now() - start < length) {
        if (!dashboard.read(std::chrono::milliseconds(50))) {
            r.ended = true;
            break;
        }
        if (Clock::now() < next_sample) continue;
        next_sample += std::chrono::seconds(1);
        const long rss = rss_kib(dashboard.pid());
        if (r.rss_20_kib < 0 && Clock::now() - start >= std::chrono::seconds(20)) r.rss_20_kib = rss;
        if (rss > cap_kib) {
            r.over_cap = true;
            break;
        }
    }
    r.lasted = Clock::now() - start;
    r.rss_end_kib = rss_kib(dashboard.pid());
    r.peak_kib = peak_rss_kib(dashboard.pid());
    r.cpu = cpu_seconds(dashboard.pid()) - cpu_before;
    return r;
}

// Presses q: its time until the terminal closed, nothing when it gave up.
inline std::optional<Clock::duration> quit(Dashboard& dashboard) {
    const auto pressed = Clock::now();
    dashboard.type("q");
    (void)read_until(dashboard, "\x01never written\x01", pressed + kQuitGiveUp);
    if (Clock::now() - pressed >= kQuitGiveUp) return std::nullopt;
    return Clock::now() - pressed;
}

inline void print_quit(const std::optional<Clock::duration>& took) {
    if (took) {
        std::printf("q %.0f ms%s", ms(*took), ms(*took) <= 1000 ? " (ok, 1 s)" : " (MISSED 1 s)");
    } else {
        std::printf("q did not end it in %lld s (MISSED 1 s)", static_cast<long long>(kQuitGiveUp.count()));
    }
}

}  // namespace lmr::bench

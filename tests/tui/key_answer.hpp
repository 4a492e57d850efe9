// The answer to keys that select a worker, as a test of the dashboard's loop
// sees it: the screen drawn once the worker's capabilities have come, and
// whether the scripted clock had moved since the keys.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen_text.hpp"
#include "tui/app/state.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui::testing {

// The dashboard as it would be drawn now, row by row.
inline std::vector<std::string> drawn_rows(TuiApp& app, Rect area) {
    Buffer buf(area);
    draw_dashboard(buf, buf.area(), app);
    return rows(buf);
}

// Whether a row of `screen` shows `text`.
inline bool shows(const std::vector<std::string>& screen, std::string_view text) {
    return std::any_of(screen.begin(), screen.end(), [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

// Whether the worker's capabilities have come.
inline bool capabilities_in(const TuiApp& app, const std::string& worker) {
    auto details = app.worker_details.find(worker);
    return details != app.worker_details.end() && loaded(details->second.capabilities);
}

// The answer to keys that select `worker`.
struct KeyAnswer {
    explicit KeyAnswer(std::string worker, Instant pressed_at = {}) : worker(std::move(worker)), pressed_at(pressed_at) {}

    std::string worker;
    Instant pressed_at;
    std::optional<std::vector<std::string>> screen;
    bool clock_moved = true;

    // Takes the screen once the capabilities have come; true then.
    bool take(TuiApp& app, Rect area) {
        if (!capabilities_in(app, worker)) return false;
        clock_moved = app.clock->now() != pressed_at;
        screen = drawn_rows(app, area);
        return true;
    }
    // Shown at once: on screen, with the clock where the keys left it.
    bool shown_at_once() const { return screen && !clock_moved && shows(*screen, "cap-" + worker); }
    void expect_shown_at_once() const {
        EXPECT_TRUE(screen) << "the capabilities of " << worker << " never came";
        EXPECT_FALSE(clock_moved) << "a key's request waits for nothing";
        EXPECT_TRUE(screen && shows(*screen, "cap-" + worker)) << "its capabilities on screen";
    }
};

}  // namespace lmr::tui::testing

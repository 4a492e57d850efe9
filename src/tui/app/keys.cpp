/*
 * Turns key presses into changes of the app state and queued requests; the requests are pushed on
 * app.requests, and no handler waits for an answer. A press goes first to a filter being typed,
 * then to an open overlay, then action_of maps it to an action, which apply_key_action hands to
 * the handler of the top screen. The handlers share the selections and the cached worker details
 * held in the app. Triggering or pausing a capability goes by way of a Confirm overlay, whose y
 * key makes confirm_overlay queue the request.
 */
#include "tui/app/keys.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "tui/app/workers/capability_links.hpp"

namespace lmr::tui {

namespace {

constexpr std::uint16_t kMaxScroll = 65535;

// Adds in int, where going below zero or past the top can be seen and clamped instead of wrapping:
// 0 with -3 stays 0, and 65534 with 3 gives 65535. The height of the text isn't considered here.
std::uint16_t scroll_by(std::uint16_t value, int delta) {
    int next = std::clamp(static_cast<int>(value) + delta, 0, static_cast<int>(kMaxScroll));
    return static_cast<std::uint16_t>(next);
}

// ↓ from the last or from nothing goes to the first; ↑ from the first or
// from nothing the other way round.
std::size_t next_index(std::optional<std::size_t> current, std::size_t count) {
    // An index past the end, as can be left after a list shrinks, also goes to the first. With
    // count 3, index 1 gives 2, and 2 or 7 gives 0.
    if (!current || *current + 1 >= count) return 0;
    return *current + 1;
}

std::size_t previous_index(std::optional<std::size_t> current, std::size_t count) {
    if (!current) return 0;
    // Callers must pass a count above zero, since count - 1 would wrap round. With count 3, index
    // 0 or 7 gives 2, and 2 gives 1.
    if (*current == 0 || *current > count) return count - 1;
    return *current - 1;
}

// Drops one code point, not one byte, so valid UTF-8 stays valid. For "a" followed by the bytes C3
// A9 it starts at A9, a continuation byte (10xxxxxx), steps back to the lead byte C3 and erases
// from there, leaving "a". The test for end above 0 stops the walk in a text made of continuation
// bytes alone.
void remove_last_char(std::string& text) {
    if (text.empty()) return;
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.erase(end);
}

// Other comes out as Sync too, so a caller has to rule it out first, as trigger_or_pause does
// before it calls this.
CapabilityType type_of(CapabilityKind kind) { return kind == CapabilityKind::AiConnector ? CapabilityType::AiConnector : CapabilityType::Sync; }

// Null when the capabilities aren't loaded, nothing is selected or the index is past the list. The
// pointer goes into state.capabilities and dies when that is replaced, as a refresh does; copy the
// key to keep it.
const HeldCapability* selected_capability(const WorkerDetailState& state) {
    const auto* caps = loaded(state.capabilities);
    if (!caps || !state.selected_capability() || *state.selected_capability() >= caps->size()) return nullptr;
    return &(*caps)[*state.selected_capability()];
}

// The detail state the keys of the focused detail pane act on.
WorkerDetailState* focused_details(TuiApp& app) {
    return selected_worker_details_mut(app.workers_screen(), app.workers, app.worker_details);
}

void reset_worker_selection(TuiApp& app) { app.workers_screen().selected = 0; }

void reset_run_selection(WorkerDetailState& state) { state.selected_run() = 0; }

// A key typed into a filter; true when the selection goes back to the
// first match.
bool edit_filter_text(std::optional<std::string>& text, bool& editing, const KeyEvent& key) {
    switch (key.code) {
        case KeyCode::Backspace:
            if (!text || text->empty()) return false;
            remove_last_char(*text);
            return true;
        case KeyCode::Char:
            if (!text) text = std::string();
            text->append(key.ch);
            return true;
        case KeyCode::Enter:
            editing = false;
            // An empty text still counts as a filter, which Esc would need a press to clear, so
            // Enter turns it into none.
            if (text && text->empty()) text.reset();
            return false;
        case KeyCode::Esc:
            text.reset();
            editing = false;
            return true;
        default:
            return false;
    }
}

// True when a filter being typed took the key: the worker filter, or the
// selected worker's run filter.
bool edit_filter(TuiApp& app, const KeyEvent& key) {
    if (!std::holds_alternative<WorkersScreen>(app.top())) return false;
    WorkersScreen& screen = app.workers_screen();
    if (!screen.detail_focused && screen.filter_editing) {
        if (edit_filter_text(screen.filter, screen.filter_editing, key)) reset_worker_selection(app);
        // True even for keys the filter ignores, such as the arrows, so no command runs while a
        // text is being typed.
        return true;
    }
    WorkerDetailState* state = screen.detail_focused ? focused_details(app) : nullptr;
    if (!state || !state->run_filter_editing) return false;
    // The run filter may be a capability's key, shared: typing makes a text
    // of the user's own.
    std::optional<std::string> typed;
    if (state->run_filter) typed = std::string(state->run_filter->view());
    const bool reset = edit_filter_text(typed, state->run_filter_editing, key);
    // The edited copy goes back as a whole: an unset result clears the filter, otherwise a new
    // SharedText is made from it, and the capability key it may have begun as isn't touched.
    state->run_filter.reset();
    if (typed) state->run_filter = SharedText(std::move(*typed));
    if (reset) reset_run_selection(*state);
    return true;
}

// True when the overlay used the key up.
bool overlay_takes(TuiApp& app, const KeyEvent& key) {
    // This refers into app.overlay, so it is dead after app.overlay.reset() or confirm_overlay; a
    // branch that closes the overlay must not use it again.
    auto& overlay = app.overlay->v;
    if (std::holds_alternative<Overlay::Error>(overlay)) {
        app.overlay.reset();
        // Any key closes the error, and q is passed on as well so that it still quits.
        return !key.is_char("q");
    }
    if (std::holds_alternative<Overlay::Confirm>(overlay)) {
        if (key.is_char("y")) {
            confirm_overlay(app);
        } else if (key.is_char("n") || key.code == KeyCode::Esc) {
            app.overlay.reset();
        }
        return true;
    }
    if (std::holds_alternative<Overlay::Help>(overlay)) {
        app.overlay.reset();
        return true;
    }
    auto& log = std::get<Overlay::ActivityLog>(overlay);
    if (key.code == KeyCode::Up || key.is_char("k")) {
        if (log.selected > 0) --log.selected;
    } else if (key.code == KeyCode::Down || key.is_char("j")) {
        // Written as a sum so that an empty log is handled: 0 + 1 < 0 is false, whereas size() - 1
        // would wrap.
        if (log.selected + 1 < app.activity.size()) ++log.selected;
    } else if (key.is_char("L") || key.code == KeyCode::Esc) {
        app.overlay.reset();
    }
    return true;
}

// Letters tied to one place, such as t, p, v and c, give no action elsewhere; the others are
// mapped on any screen, and its handler ignores those it has no use for.
std::optional<KeyAction> action_of(const TuiApp& app, const KeyEvent& key) {
    const bool on_workers = std::holds_alternative<WorkersScreen>(app.top());
    const bool detail = on_workers && app.workers_screen().detail_focused;
    const bool on_capability = std::holds_alternative<CapabilityDetailScreen>(app.top());
    const bool on_logs = std::holds_alternative<RunLogsScreen>(app.top());
    switch (key.code) {
        case KeyCode::Down: return KeyAction::Down;
        case KeyCode::Up: return KeyAction::Up;
        case KeyCode::Enter: return KeyAction::Open;
        case KeyCode::Esc: return KeyAction::Back;
        case KeyCode::Tab:
        case KeyCode::BackTab:
            if (on_workers) return KeyAction::SwitchFocus;
            return std::nullopt;
        case KeyCode::Right: return KeyAction::Right;
        case KeyCode::Left: return KeyAction::Left;
        case KeyCode::Char: break;
        default: return std::nullopt;
    }
    const std::string& c = key.ch;
    if (c == "q") return KeyAction::Quit;
    if (c == "j") return KeyAction::Down;
    if (c == "k") return KeyAction::Up;
    if (c == "l") return KeyAction::Right;
    if (c == "h") return KeyAction::Left;
    if (c == "r") return KeyAction::Refresh;
    if (c == "/") return KeyAction::Filter;
    if (c == "?") return KeyAction::Help;
    if (c == "L") return KeyAction::ActivityLog;
    if (c == "t" && (detail || on_capability)) return KeyAction::Trigger;
    if (c == "p" && (detail || on_capability)) return KeyAction::PauseResume;
    if (c == "v" && detail) return KeyAction::ViewRuns;
    if (c == "c" && on_logs) return KeyAction::Copy;
    return std::nullopt;
}

void ensure_selected(TuiApp& app) { apply_screen_effects(app, ensure_worker_details(app.workers_screen(), app.workers, app.worker_details)); }

void focus_detail_pane(TuiApp& app) {
    app.workers_screen().detail_focused = true;
    if (!focused_details(app)) ensure_selected(app);
}

void open_capability_detail(TuiApp& app, const WorkerDetailState& state) {
    const HeldCapability* cap = selected_capability(state);
    if (!cap) return;
    app.screens.emplace_back(CapabilityDetailScreen{state.worker_id(), cap->key, app.base_url, 0});
}

// The selected run among the runs the filter passes, as the list holds it.
Shared<records::Run> selected_run_for_logs(const WorkerDetailState& state) {
    // The selection counts the filtered runs, not the loaded ones. If the list holds A, B and C,
    // the filter passes B and C and the selection is 1, the pick is C. matching_runs gives plain
    // pointers, so the loop below looks the same object up in the full list to return its shared
    // owner.
    auto runs = matching_runs(state);
    const auto* all = loaded(state.runs);
    if (!all || !state.selected_run() || *state.selected_run() >= runs.size()) return nullptr;
    const records::Run* picked = runs[*state.selected_run()];
    for (const auto& run : *all) {
        if (run.get() == picked) return run;
    }
    return nullptr;
}

void open_run_logs(TuiApp& app, const WorkerDetailState& state, Shared<records::Run> run) {
    RunLogsScreen screen(state.worker_id(), std::move(run));
    // Queued before the screen is moved onto the stack: afterwards screen.worker_id and
    // screen.run_id would be moved-from.
    app.requests.push_back(TuiRequest{TuiRequest::RunLogs{screen.worker_id, screen.run_id, {}}});
    app.screens.emplace_back(std::move(screen));
}

// Queues no request itself. It opens a confirmation that carries what the request needs, so a
// later change of the selection doesn't alter what y confirms.
void trigger_or_pause(TuiApp& app, KeyAction action) {
    auto context = selected_capability_context(app);
    if (!context) return;
    if (action == KeyAction::Trigger) {
        if (context->kind == CapabilityKind::Other || !context->status) {
            set_status_message(app, StatusKind::Info, "Only available for syncable capabilities");
            return;
        }
        app.overlay = Overlay{Overlay::Confirm{ConfirmAction{ConfirmAction::Trigger{type_of(context->kind), context->capability_key}},
                                               context->worker_id}};
        return;
    }
    if (context->kind != CapabilityKind::Sync || !context->status) {
        set_status_message(app, StatusKind::Info, "Only available for sync capabilities");
        return;
    }
    // The wanted state is fixed here as the reverse of the present one: a sync that isn't disabled
    // gives paused true. A status that arrives while the question is open doesn't flip it.
    app.overlay = Overlay{Overlay::Confirm{
        ConfirmAction{ConfirmAction::SetPaused{CapabilityType::Sync, !context->status->disabled, context->capability_key}},
        context->worker_id}};
}

void on_workers_list(TuiApp& app, KeyAction action) {
    WorkersScreen& screen = app.workers_screen();
    switch (action) {
        case KeyAction::Down:
        case KeyAction::Up: {
            std::size_t n = matching_rows(screen, app.workers).size();
            if (n == 0) return;
            std::size_t before = screen.selected;
            // Adding n before taking 1 away keeps the unsigned value from wrapping: with 3 rows,
            // Up from 0 gives (0 + 3 - 1) % 3 = 2, and Down from 2 gives 0. The return above for n
            // == 0 also rules out a division by zero.
            screen.selected = action == KeyAction::Down ? (screen.selected + 1) % n : (screen.selected + n - 1) % n;
            if (screen.selected != before) ensure_selected(app);
            return;
        }
        case KeyAction::Open:
        case KeyAction::Right: focus_detail_pane(app); return;
        case KeyAction::SwitchFocus: screen.detail_focused = true; return;
        case KeyAction::Back:
            if (screen.filter) {
                screen.filter.reset();
                screen.filter_editing = false;
                screen.selected = 0;
            }
            return;
        case KeyAction::Refresh:
            screen.loading = true;
            screen.error.reset();
            app.worker_details.clear();
            app.requests.push_back(TuiRequest{TuiRequest::Workers{}});
            return;
        case KeyAction::Filter:
            screen.filter_editing = true;
            if (!screen.filter) screen.filter = std::string();
            return;
        default: return;
    }
}

void on_workers_detail(TuiApp& app, KeyAction action) {
    WorkersScreen& screen = app.workers_screen();
    WorkerDetailState* state = focused_details(app);
    auto to_list = [&] { screen.detail_focused = false; };
    // These keys work without details too, so the user can leave the pane while there are none.
    // The second switch needs a state and starts after the null check.
    switch (action) {
        case KeyAction::SwitchFocus: to_list(); return;
        case KeyAction::Left:
            if (!state || state->tab == DetailTab::Overview) {
                to_list();
            } else {
                // Left walks Env, Runs, Overview and then out to the list; Right walks the tabs
                // the other way and stops at Env.
                state->tab = state->tab == DetailTab::Env ? DetailTab::Runs : DetailTab::Overview;
            }
            return;
        case KeyAction::Back:
            if (state && state->tab == DetailTab::Runs && state->run_filter) {
                state->run_filter.reset();
                state->run_filter_editing = false;
                reset_run_selection(*state);
            } else {
                to_list();
            }
            return;
        default: break;
    }
    if (!state) return;
    switch (action) {
        case KeyAction::Down:
            if (state->tab == DetailTab::Overview) {
                const auto* caps = loaded(state->capabilities);
                if (caps && !caps->empty()) state->selected_capability() = next_index(state->selected_capability(), caps->size());
            } else if (state->tab == DetailTab::Runs) {
                std::size_t m = matching_runs(*state).size();
                if (m == 0) return;
                auto& sel = state->selected_run();
                // On the last match with a cursor at hand, Down asks for the next page and stays
                // where it is instead of wrapping; loading_more_runs keeps a second press from
                // asking for the same page again. With no cursor, or with a page on its way, it
                // wraps to the first.
                if (sel && *sel + 1 >= m && !state->loading_more_runs && state->next_runs_cursor) {
                    state->loading_more_runs = true;
                    app.requests.push_back(TuiRequest{TuiRequest::Runs{state->worker_id(), state->next_runs_cursor}});
                    return;
                }
                sel = next_index(sel, m);
            } else {
                state->env_scroll = scroll_by(state->env_scroll, 1);
            }
            return;
        case KeyAction::Up:
            if (state->tab == DetailTab::Overview) {
                const auto* caps = loaded(state->capabilities);
                if (caps && !caps->empty()) state->selected_capability() = previous_index(state->selected_capability(), caps->size());
            } else if (state->tab == DetailTab::Runs) {
                std::size_t m = matching_runs(*state).size();
                if (m > 0) state->selected_run() = previous_index(state->selected_run(), m);
            } else {
                state->env_scroll = scroll_by(state->env_scroll, -1);
            }
            return;
        case KeyAction::Open:
            if (state->tab == DetailTab::Overview) {
                open_capability_detail(app, *state);
            } else if (state->tab == DetailTab::Runs) {
                if (auto picked = selected_run_for_logs(*state)) open_run_logs(app, *state, std::move(picked));
            }
            return;
        case KeyAction::Right:
            if (state->tab == DetailTab::Overview) {
                state->tab = DetailTab::Runs;
            } else if (state->tab == DetailTab::Runs) {
                state->tab = DetailTab::Env;
            }
            return;
        case KeyAction::Refresh: {
            const SharedText id = state->worker_id();
            app.requests.push_back(TuiRequest{TuiRequest::Capabilities{id}});
            app.requests.push_back(TuiRequest{TuiRequest::Secrets{id}});
            app.requests.push_back(TuiRequest{TuiRequest::SyncStatus{id}});
            // No cursor means the first page again. Capabilities and secrets go back to not loaded
            // at once, while the runs already held are left in place here.
            app.requests.push_back(TuiRequest{TuiRequest::Runs{id, std::nullopt}});
            state->capabilities = NotLoaded{};
            state->secrets = NotLoaded{};
            state->refreshed_at = app.clock->now();
            return;
        }
        case KeyAction::Filter:
            if (state->tab == DetailTab::Runs) {
                state->run_filter_editing = true;
                if (!state->run_filter) state->run_filter = SharedText();
            }
            return;
        case KeyAction::ViewRuns:
            if (state->tab != DetailTab::Overview) return;
            if (const HeldCapability* cap = selected_capability(*state)) {
                state->run_filter = cap->key;
                state->tab = DetailTab::Runs;
                // The old index counted another set of runs, so it would point at an unrelated one
                // under the new filter.
                reset_run_selection(*state);
            }
            return;
        case KeyAction::Trigger:
        case KeyAction::PauseResume: trigger_or_pause(app, action); return;
        default: return;
    }
}

void on_capability_detail(TuiApp& app, KeyAction action) {
    auto& screen = std::get<CapabilityDetailScreen>(app.top());
    switch (action) {
        case KeyAction::Down: screen.scroll = scroll_by(screen.scroll, 1); return;
        case KeyAction::Up: screen.scroll = scroll_by(screen.scroll, -1); return;
        // Destroys the object `screen` refers to, so nothing may use it after this.
        case KeyAction::Back: app.screens.pop_back(); return;
        case KeyAction::Refresh:
            app.requests.push_back(TuiRequest{TuiRequest::SyncStatus{screen.worker_id}});
            app.requests.push_back(TuiRequest{TuiRequest::Runs{screen.worker_id, std::nullopt}});
            return;
        case KeyAction::Trigger:
        case KeyAction::PauseResume: trigger_or_pause(app, action); return;
        default: return;
    }
}

void on_run_logs(TuiApp& app, KeyAction action) {
    auto& screen = std::get<RunLogsScreen>(app.top());
    switch (action) {
        case KeyAction::Down: screen.scroll = scroll_by(screen.scroll, 3); return;
        case KeyAction::Up: screen.scroll = scroll_by(screen.scroll, -3); return;
        case KeyAction::Back: app.screens.pop_back(); return;
        case KeyAction::Copy: {
            if (screen.logs.empty()) {
                set_status_message(app, StatusKind::Info, "Nothing to copy");
                return;
            }
            // A missing clipboard is turned into the same kind of failure as set_text gives, so
            // the check below handles both.
            auto copied = app.clipboard ? app.clipboard->set_text(screen.logs.view()) : std::unexpected(std::string("no clipboard"));
            if (copied) {
                set_status_message(app, StatusKind::Success, "Copied to clipboard");
            } else {
                set_status_message(app, StatusKind::Error, "Copy failed: " + copied.error());
            }
            return;
        }
        default: return;
    }
}

}  // namespace

// Matched exactly, case included; an unknown tag becomes Other, which can be neither triggered nor
// paused.
CapabilityKind capability_kind(std::string_view tag) {
    if (tag == "sync") return CapabilityKind::Sync;
    if (tag == "ai_connector") return CapabilityKind::AiConnector;
    return CapabilityKind::Other;
}

std::optional<CapabilityContext> selected_capability_context(const TuiApp& app) {
    if (const auto* cap_screen = std::get_if<CapabilityDetailScreen>(&app.top())) {
        auto it = app.worker_details.find(cap_screen->worker_id);
        if (it == app.worker_details.end()) return std::nullopt;
        // Starts as Other without a status and stays so if the capability isn't found among the
        // loaded ones. The t and p keys then answer with a message, whereas a missing context
        // makes them do nothing.
        CapabilityContext context{cap_screen->worker_id, cap_screen->capability_key, CapabilityKind::Other, nullptr};
        if (const auto position = screen_capability_position(*cap_screen, it->second)) {
            context.kind = capability_kind((*loaded(it->second.capabilities))[*position]->tag);
            context.status = capability_status(it->second, *position);
        }
        return context;
    }
    if (!std::holds_alternative<WorkersScreen>(app.top())) return std::nullopt;
    const WorkerDetailState* state = selected_worker_details(app.workers_screen(), app.workers, app.worker_details);
    // On the Runs and Env tabs there is no context, so t and p have no effect there even if a
    // capability is still selected on the Overview tab.
    if (!state || state->tab != DetailTab::Overview) return std::nullopt;
    const HeldCapability* cap = selected_capability(*state);
    if (!cap) return std::nullopt;
    return CapabilityContext{state->worker_id(), cap->key, capability_kind((*cap)->tag),
                             capability_status(*state, *state->selected_capability())};
}

void confirm_overlay(TuiApp& app) {
    auto overlay = std::move(app.overlay);
    // A moved-from optional is still engaged, so it takes this reset to close the overlay. The
    // local one keeps `confirm` valid for the rest.
    app.overlay.reset();
    if (!overlay) return;
    auto* confirm = std::get_if<Overlay::Confirm>(&overlay->v);
    if (!confirm) return;
    if (auto* t = std::get_if<ConfirmAction::Trigger>(&confirm->action.v)) {
        app.requests.push_back(TuiRequest{TuiRequest::TriggerSync{t->capability_type, confirm->worker_id, t->capability_key}});
    } else {
        auto& p = std::get<ConfirmAction::SetPaused>(confirm->action.v);
        app.requests.push_back(TuiRequest{TuiRequest::SetCapabilityPaused{p.capability_type, p.paused, confirm->worker_id, p.capability_key}});
    }
}

void apply_key_action(TuiApp& app, KeyAction action) {
    // These three act the same on any screen, so they are settled before the screen's handler is
    // chosen.
    switch (action) {
        case KeyAction::Quit: app.quit = true; return;
        case KeyAction::Help: app.overlay = Overlay{Overlay::Help{help_entries(app)}}; return;
        case KeyAction::ActivityLog: app.overlay = Overlay{Overlay::ActivityLog{0, 0}}; return;
        default: break;
    }
    if (std::holds_alternative<WorkersScreen>(app.top())) {
        if (app.workers_screen().detail_focused) {
            on_workers_detail(app, action);
        } else {
            on_workers_list(app, action);
        }
    } else if (std::holds_alternative<CapabilityDetailScreen>(app.top())) {
        on_capability_detail(app, action);
    } else {
        on_run_logs(app, action);
    }
}

// The order matters. Ctrl+C quits even from a filter or an overlay; a filter being typed comes
// next, so q and ? are text there; then the overlay; commands come last. Events other than a press
// are dropped.
void handle_tui_key(TuiApp& app, const KeyEvent& key) {
    if (key.kind != KeyKind::Press) return;
    if (key.is_char("c") && key.ctrl) {
        app.quit = true;
        return;
    }
    if (edit_filter(app, key)) return;
    if (app.overlay && overlay_takes(app, key)) return;
    if (auto action = action_of(app, key)) apply_key_action(app, *action);
}

}  // namespace lmr::tui

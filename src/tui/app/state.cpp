/*
 * Builds the dashboard state and moves it on. The tick queues the reloads that are due for the
 * screen on top; a finished request goes to apply_fetch_result, which offers it to the worker data
 * first and handles what that hands back. Neither sends anything: they push onto app.requests. On
 * the tick, a reload's time is stamped as it is queued, not when its reply arrives. The bottom of
 * the screen stack must stay a WorkersScreen, since workers_screen() reads it there whatever
 * screen is on top.
 */
#include "tui/app/state.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "tui/activity_text.hpp"
#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

namespace {

constexpr std::size_t kStatusLimit = 120;
constexpr std::uint64_t kHealthEverySeconds = 5;
constexpr std::uint64_t kDetailEverySeconds = 2;
constexpr std::uint64_t kStatusSeconds = 3;

// A load that was never made is due at once. Whole seconds are compared, so with a wait of 5 a
// load made 4.9 s ago still waits.
bool due(const std::optional<Instant>& last, Instant now, std::uint64_t seconds) {
    return !last || whole_seconds(*last, now) >= seconds;
}

void queue_detail_refresh(std::vector<TuiRequest>& queue, const SharedText& worker_id) {
    queue.push_back(TuiRequest{TuiRequest::SyncStatus{worker_id}});
    queue.push_back(TuiRequest{TuiRequest::Runs{worker_id, std::nullopt}});
}

}  // namespace

// Keeps the address of the clock, which must therefore outlive the state.
TuiApp new_tui_app(std::string base_url, std::string workspace_id, const Clock& clock, const EnvVars& env) {
    TuiApp app;
    app.clock = &clock;
    app.screens.emplace_back(WorkersScreen{});
    app.base_url = std::move(base_url);
    app.workspace_id = std::move(workspace_id);
    app.requests.push_back(TuiRequest{TuiRequest::Workers{}});
    app.no_color = env.get("NO_COLOR").has_value();
    return app;
}

// The label is stored as a view, not copied, so its characters must outlive the entry; the
// description and the error become strings of the entry's own.
void push_activity_entry(TuiApp& app, std::string_view label, std::string_view description, std::optional<std::string_view> error,
                         std::optional<std::uint16_t> status, Duration elapsed) {
    std::optional<std::string> kept_error;
    if (error) kept_error = kept_activity_error(*error);
    app.activity.insert(app.activity.begin(),
                        ActivityEntry{kept_description({description}), std::move(kept_error), elapsed, app.clock->now(), label, status});
    // One entry goes in per call, so dropping one is enough to hold the limit: the 101st pushes
    // out the oldest, at the back.
    if (app.activity.size() > kActivityLimit) app.activity.pop_back();
}

void set_status_message(TuiApp& app, StatusKind kind, std::string_view text) {
    app.status = StatusMessage{sanitize_status_text(text), app.clock->now(), kind};
}

std::string sanitize_status_text(std::string_view text) {
    // An error that carries an HTML page keeps just its prefix: "Trigger failed: <html>" becomes
    // "Trigger failed:".
    if (auto lt = text.find('<'); lt != std::string_view::npos) text = trim_whitespace(text.substr(0, lt));
    std::string joined = join_words(text);
    if (joined.size() <= kStatusLimit) return joined;
    std::string cut(byte_prefix(joined, kStatusLimit));
    cut += "\u2026";
    return cut;
}

void apply_screen_effects(TuiApp& app, ScreenEffects effects) {
    for (auto& r : effects.requests) app.requests.push_back(std::move(r));
    if (effects.overlay) app.overlay = std::move(effects.overlay);
    if (effects.status) set_status_message(app, effects.status->first, effects.status->second);
    // The last screen is never popped: top() and workers_screen() both need one to be there.
    if (effects.pop && app.screens.size() >= 2) app.screens.pop_back();
    if (effects.quit) app.quit = true;
}

bool expire_status_message(TuiApp& app) {
    if (!app.status || whole_seconds(app.status->set_at, app.clock->now()) < kStatusSeconds) return false;
    app.status.reset();
    return true;
}

void handle_tui_tick(TuiApp& app) {
    // An open overlay stops all polling. The stamps stay as they were, so whatever fell due
    // meanwhile is queued on the first tick after it closes.
    if (app.overlay) return;
    const Instant now = app.clock->now();
    if (auto* workers = std::get_if<WorkersScreen>(&app.top())) {
        // With no workers the stamp is left alone, so an empty list does not use up a round.
        if (due(app.health_refreshed_at, now, kHealthEverySeconds) && !app.workers.empty()) {
            app.health_refreshed_at = now;
            for (std::size_t i = 0; i < app.workers.size(); ++i) {
                app.requests.push_back(TuiRequest{TuiRequest::SyncHealth{i, app.workers[i].worker_id}});
            }
        }
        // Details are polled here just while they have the focus and show the overview tab, on
        // their own 2 s stamp, apart from the health round's 5 s.
        if (workers->detail_focused) {
            WorkerDetailState* state = selected_worker_details_mut(*workers, app.workers, app.worker_details);
            if (state && state->tab == DetailTab::Overview && due(state->refreshed_at, now, kDetailEverySeconds)) {
                state->refreshed_at = now;
                queue_detail_refresh(app.requests, state->worker_id());
            }
        }
        return;
    }
    if (auto* cap = std::get_if<CapabilityDetailScreen>(&app.top())) {
        auto it = app.worker_details.find(cap->worker_id);
        if (it != app.worker_details.end()) {
            if (!due(it->second.refreshed_at, now, kDetailEverySeconds)) return;
            it->second.refreshed_at = now;
        }
        queue_detail_refresh(app.requests, cap->worker_id);
        return;
    }
    // The other two alternatives of Screen have returned above, so this get cannot throw.
    auto& logs = std::get<RunLogsScreen>(app.top());
    // While the first load is under way nothing more is queued; apply_fetch_result clears the
    // flag. Later reloads do not set it again, so the text stays up while they run.
    if (logs.loading || !due(logs.fetched_at, now, kDetailEverySeconds)) return;
    logs.fetched_at = now;
    // The text now held goes along with the request, so that the reply can be compared with it.
    app.requests.push_back(TuiRequest{TuiRequest::RunLogs{logs.worker_id, logs.run_id, logs.logs}});
}

void note_list_health_round(TuiApp& app) {
    // Looks in the queue itself, so it must run before the loads are taken off it.
    const bool queued = std::any_of(app.requests.begin(), app.requests.end(),
                                    [](const TuiRequest& r) { return std::holds_alternative<TuiRequest::SyncHealth>(r.v); });
    if (queued) app.health_refreshed_at = app.clock->now();
}

namespace {

// The run-log screen on top when it shows the run `run_id` names: a result
// for logs no longer shown is dropped.
template <class App>
auto shown_logs_screen(App& app, const SharedText& run_id) -> decltype(std::get_if<RunLogsScreen>(&app.top())) {
    auto* screen = std::get_if<RunLogsScreen>(&app.top());
    return screen && run_id == screen->run_id ? screen : nullptr;
}

// A reload that brought the text the screen holds changes nothing; one that
// brought a new text tells the lines how much of it they have seen.
void take_reloaded_logs(RunLogsScreen& screen, ReloadedLog reloaded) {
    if (reloaded.text.same_as(screen.logs)) return;
    // The kept count is measured against the text the reload started from. If the screen has since
    // moved to another text, the count says nothing about it, and 0 makes the lines start over.
    // This must be settled before logs is replaced below.
    screen.logs_kept = reloaded.base.same_as(screen.logs) ? reloaded.kept : 0;
    screen.logs = std::move(reloaded.text);
    ++screen.logs_version;
}

}  // namespace

void apply_fetch_result(TuiApp& app, FetchResult result) {
    ScreenEffects effects;
    // The kind and the error are read now because the result is moved away just below.
    const bool is_workers = std::holds_alternative<FetchResult::Workers>(result.v);
    std::optional<std::string> workers_error;
    if (auto* w = std::get_if<FetchResult::Workers>(&result.v); w && !w->outcome) workers_error = w->outcome.error().message;

    auto rest = apply_to_workers_data(app.workers, app.worker_details, std::move(result), effects, app.workspace_id);

    if (is_workers) {
        // The list may be covered by another screen; it is updated all the same.
        WorkersScreen& screen = app.workers_screen();
        screen.loading = false;
        if (workers_error) {
            screen.error = std::move(workers_error);
        } else {
            screen.error.reset();
            std::size_t n = matching_rows(screen, app.workers).size();
            // Keeps the selection on a row when the list shrinks: with 5 matching rows a selection
            // of 7 becomes 4. Without the check on n, an empty list would make n - 1 wrap to a
            // huge number.
            if (n >= 1 && screen.selected > n - 1) screen.selected = n - 1;
        }
    }

    if (!rest) {
        // Has to be read before the effects are moved into the application.
        bool health_queued = std::any_of(effects.requests.begin(), effects.requests.end(),
                                         [](const TuiRequest& r) { return std::holds_alternative<TuiRequest::SyncHealth>(r.v); });
        apply_screen_effects(app, std::move(effects));
        if (health_queued && std::holds_alternative<WorkersScreen>(app.top())) {
            apply_screen_effects(app, ensure_worker_details(app.workers_screen(), app.workers, app.worker_details));
        }
        return;
    }

    apply_screen_effects(app, std::move(effects));
    if (auto* r = std::get_if<FetchResult::RunLogs>(&rest->v)) {
        RunLogsScreen* screen = shown_logs_screen(app, r->run_id);
        if (!screen) return;
        screen->loading = false;
        if (r->outcome) {
            take_reloaded_logs(*screen, std::move(*r->outcome));
        } else if (std::string failed = "Failed to load logs: " + r->outcome.error().message; !(screen->logs == failed)) {
            screen->logs = LogText(std::move(failed));
            screen->logs_kept = 0;
            ++screen->logs_version;
        }
        return;
    }
    if (auto* r = std::get_if<FetchResult::SyncTriggered>(&rest->v)) {
        if (r->outcome) {
            set_status_message(app, StatusKind::Success, "Syncable capability triggered");
            // Asks for the status and the runs right away instead of waiting for a tick to find
            // them due.
            queue_detail_refresh(app.requests, r->worker_id);
        } else {
            set_status_message(app, StatusKind::Error, sanitize_status_text("Trigger failed: " + r->outcome.error().message));
        }
        return;
    }
    if (auto* r = std::get_if<FetchResult::CapabilityToggled>(&rest->v)) {
        std::string type(records::wire_name(r->capability_type));
        if (r->outcome) {
            set_status_message(app, StatusKind::Success, type + (r->paused ? " paused" : " resumed"));
            queue_detail_refresh(app.requests, r->worker_id);
        } else {
            set_status_message(app, StatusKind::Error,
                               sanitize_status_text(std::string(r->paused ? "Pause" : "Resume") + " " + type + " failed: " + r->outcome.error().message));
        }
    }
}

// Compares the result with what the state holds, so it must be asked before the result is applied;
// afterwards the two would match.
bool result_changes_screen(const TuiApp& app, const FetchResult& result) {
    if (const auto* health = std::get_if<FetchResult::SyncHealth>(&result.v)) return health_result_changes_row(app.workers, *health);
    const auto* logs = std::get_if<FetchResult::RunLogs>(&result.v);
    if (!logs || app.overlay) return true;
    const RunLogsScreen* screen = shown_logs_screen(app, logs->run_id);
    if (!screen) return false;
    // A first load counts even when it brings no new text, since applying it clears the loading
    // flag.
    return screen->loading || !logs->outcome || !logs->outcome->text.same_as(screen->logs);
}

bool screen_changes_with_time(const TuiApp& app) { return app.overlay || !std::holds_alternative<RunLogsScreen>(app.top()); }

}  // namespace lmr::tui

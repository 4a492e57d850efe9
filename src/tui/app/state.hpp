// The whole state of a running dashboard, and the three kinds of event that
// change it: finished requests, keys (app/keys.hpp) and the 100 ms tick.
// Nothing here waits or does I/O: what the dashboard wants from the service
// goes on the request queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/env.hpp"
#include "tui/app/workers/data.hpp"
#include "tui/clock.hpp"
#include "tui/log_lines.hpp"
#include "tui/log_text.hpp"
#include "tui/requests.hpp"

namespace lmr::tui {

struct CapabilityDetailScreen {
    CapabilityDetailScreen(SharedText worker, SharedText key, std::string base, std::uint16_t first_row = 0)
        : worker_id(std::move(worker)), capability_key(std::move(key)), base_url(std::move(base)), scroll(first_row) {}

    // Shared with the worker's record and the capability's.
    SharedText worker_id;
    SharedText capability_key;
    std::string base_url;
    std::uint16_t scroll = 0;
    // The capability's position and the positions of its runs, found once per
    // list rather than by comparing and searching for the key each frame. A
    // screen's key is fixed for its life (a key press opens a new screen), so
    // what is kept is never checked against the key again.
    struct KeptCapability {
        ListStamp capabilities;
        std::optional<std::size_t> position;
    };
    struct KeptRuns {
        ListStamp runs;
        std::vector<std::size_t> positions;
    };
    mutable std::optional<KeptCapability> kept_capability;
    mutable std::optional<KeptRuns> kept_runs;
};

struct RunLogsScreen {
    RunLogsScreen() = default;
    RunLogsScreen(SharedText worker, Shared<records::Run> opened)
        : worker_id(std::move(worker)), run(std::move(opened)), run_id(run, run->run_id) {}

    SharedText worker_id;
    // The run as its list holds it, shared: the screen stays on it when the
    // list is loaded again. Its ID is made (and hashed) once, as the screen
    // opens, for the refreshes and the results they bring to compare.
    Shared<records::Run> run;
    SharedText run_id;
    // Shared with the reload under way, which compares the reply with it.
    LogText logs;
    // Moves on whenever `logs` is replaced; `logs_kept` is how many first
    // bytes the new text shares with the one before.
    std::uint64_t logs_version = 0;
    std::size_t logs_kept = 0;
    bool loading = true;
    std::optional<Instant> fetched_at;
    std::uint16_t scroll = 0;
    // The lines drawn, found again only from where the text changed.
    LogLines lines;
};

using Screen = std::variant<WorkersScreen, CapabilityDetailScreen, RunLogsScreen>;

struct ConfirmAction {
    struct Trigger {
        CapabilityType capability_type{};
        SharedText capability_key;
    };
    struct SetPaused {
        CapabilityType capability_type{};
        bool paused = false;
        SharedText capability_key;
    };
    std::variant<Trigger, SetPaused> v;
};

struct Overlay {
    struct Error {
        std::string message;
        std::optional<std::string> hint;
    };
    struct Confirm {
        ConfirmAction action;
        SharedText worker_id;
    };
    struct Help {
        std::vector<std::pair<std::string, std::string>> entries;
    };
    struct ActivityLog {
        std::size_t selected = 0;
        std::size_t scroll = 0;
    };
    std::variant<Error, Confirm, Help, ActivityLog> v;
};

// What the log keeps of a description and an error is what their row shows
// (tui/activity_text.hpp), cut as the entry is made.
struct ActivityEntry {
    std::string description;
    std::optional<std::string> error;
    Duration elapsed{};
    Instant at{};
    std::string_view label;
    std::optional<std::uint16_t> status;
};

enum class StatusKind : std::uint8_t { Success, Info, Error };

struct StatusMessage {
    std::string text;
    Instant set_at{};
    StatusKind kind = StatusKind::Info;
};

// What a screen handler, the tick or a result asks of the application. A
// status is stamped with the time when it is applied.
struct ScreenEffects {
    std::vector<TuiRequest> requests;
    std::optional<std::pair<StatusKind, std::string>> status;
    std::optional<Overlay> overlay;
    bool pop = false;
    bool quit = false;
};

// The system clipboard's set-text operation; the error is its display text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::expected<void, std::string> set_text(std::string_view text) = 0;
};

struct TuiApp {
    const Clock* clock = nullptr;
    Clipboard* clipboard = nullptr;
    std::vector<Screen> screens;
    std::vector<ActivityEntry> activity;  // newest first
    std::string base_url;
    // Webhook URLs name the workspace.
    std::string workspace_id;
    std::vector<TuiRequest> requests;
    std::optional<StatusMessage> status;
    std::vector<WorkerRow> workers;
    std::optional<Instant> health_refreshed_at;
    WorkerDetails worker_details;
    std::optional<Overlay> overlay;
    std::uint64_t ticks = 0;
    bool quit = false;
    bool no_color = false;

    Screen& top() { return screens.back(); }
    const Screen& top() const { return screens.back(); }
    WorkersScreen& workers_screen() { return std::get<WorkersScreen>(screens.front()); }
    const WorkersScreen& workers_screen() const { return std::get<WorkersScreen>(screens.front()); }
};

inline constexpr std::size_t kActivityLimit = 100;

// A new dashboard state whose queue holds one worker-list load. NO_COLOR
// counts when present with a valid value, even empty.
TuiApp new_tui_app(std::string base_url, std::string workspace_id, const Clock& clock, const EnvVars& env);

// Keeps of the description and the error what their row shows: of a text
// of any length, no more is read or copied.
void push_activity_entry(TuiApp& app, std::string_view label, std::string_view description, std::optional<std::string_view> error,
                         std::optional<std::uint16_t> status, Duration elapsed);
void set_status_message(TuiApp& app, StatusKind kind, std::string_view text);
// One line of at most 120 bytes (then "…"): cut before any HTML, white
// space collapsed.
std::string sanitize_status_text(std::string_view text);
void apply_screen_effects(TuiApp& app, ScreenEffects effects);
void handle_tui_tick(TuiApp& app);
// Run by the loop after it applied a worker list: the health loads the list
// queued are a round like the tick's, so the tick's next round comes 5 s
// later instead of sending every load again on its next pass.
void note_list_health_round(TuiApp& app);
void apply_fetch_result(TuiApp& app, FetchResult result);
// Removes a status message once 3 whole seconds have passed; true when it did.
bool expire_status_message(TuiApp& app);

// Whether a finished request, about to be applied, can change what is drawn:
// most health results repeat what their row shows, and a reload of a run's
// logs that brought the text on screen changes nothing, unless an overlay
// (the activity log lists every request) is shown.
bool result_changes_screen(const TuiApp& app, const FetchResult& result);
// Whether what is drawn can change with time alone (a spinner, an age, a
// schedule), so that a tick must draw it again: not a run's logs.
bool screen_changes_with_time(const TuiApp& app);

}  // namespace lmr::tui

// Every key of the dashboard ends here. In order: Ctrl+C quits; a filter
// being typed takes the key; an open overlay takes it; otherwise it becomes
// a KeyAction for the screen on top.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tui/app/state.hpp"
#include "tui/term/keys.hpp"

namespace lmr::tui {

enum class KeyAction : std::uint8_t {
    Quit,
    Down,
    Up,
    Open,
    Back,
    SwitchFocus,
    Right,
    Left,
    Refresh,
    Filter,
    Help,
    ActivityLog,
    Trigger,
    PauseResume,
    ViewRuns,
    Copy,
};

enum class CapabilityKind : std::uint8_t { Sync, AiConnector, Other };

// The capability the trigger and pause keys act on: its texts shared with
// its records, its status read in place (valid until the state changes).
struct CapabilityContext {
    SharedText worker_id;
    SharedText capability_key;
    CapabilityKind kind = CapabilityKind::Other;
    const records::SyncTaskStatus* status = nullptr;
};

CapabilityKind capability_kind(std::string_view tag);

void handle_tui_key(TuiApp& app, const KeyEvent& key);
void apply_key_action(TuiApp& app, KeyAction action);
std::optional<CapabilityContext> selected_capability_context(const TuiApp& app);
void confirm_overlay(TuiApp& app);

// The help entries of the screen on top, common tail included.
std::vector<std::pair<std::string, std::string>> help_entries(const TuiApp& app);

}  // namespace lmr::tui

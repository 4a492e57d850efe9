// The help overlay's list: the keys of the screen on top, then the keys
// every screen shares.
#include "tui/app/keys.hpp"

namespace lmr::tui {

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

void add(Entries& e, std::string key, std::string what) { e.emplace_back(std::move(key), std::move(what)); }

// Adds the keys that trigger_or_pause would act on: without a status it adds none, since t and p
// would then open no confirmation. A sync capability gets both keys, an AI connector gets t alone,
// any other kind neither.
void capability_entries(Entries& e, const std::optional<CapabilityContext>& context, std::string_view trigger_text) {
    if (!context || !context->status) return;
    if (context->kind != CapabilityKind::Other) add(e, "t", std::string(trigger_text));
    // The label names what the key will do, not the present state: a disabled sync offers Resume.
    if (context->kind == CapabilityKind::Sync) add(e, "p", context->status->disabled ? "Resume sync" : "Pause sync");
}

}  // namespace

std::vector<std::pair<std::string, std::string>> help_entries(const TuiApp& app) {
    Entries e;
    if (const auto* workers = std::get_if<WorkersScreen>(&app.top())) {
        if (!workers->detail_focused) {
            add(e, "\u2191/\u2193 or j/k", "Navigate workers");
            add(e, "Tab/Enter", "Focus detail pane");
            add(e, "/", "Filter workers");
            add(e, "r", "Refresh list");
        } else {
            add(e, "\u2190\u2192 / h/l", "Switch tabs");
            add(e, "\u2191/\u2193 or j/k", "Navigate / scroll");
            add(e, "Enter", "Open selected item");
            // Null when no details are held for the selected worker; the entries that depend on a
            // tab are then left out.
            const WorkerDetailState* state = selected_worker_details(*workers, app.workers, app.worker_details);
            if (state && state->tab == DetailTab::Overview) {
                add(e, "v", "View runs for capability");
                capability_entries(e, selected_capability_context(app), "Trigger sync capability");
            }
            // Listed besides the general Esc entry below: the first Esc clears the filter, the
            // next one leaves the pane.
            if (state && state->tab == DetailTab::Runs && state->run_filter) add(e, "Esc", "Clear run filter");
            // Also shown while a page is on its way, not just while a cursor waits.
            if (state && state->tab == DetailTab::Runs && (state->next_runs_cursor || state->loading_more_runs)) {
                add(e, "\u2193 at end", "Load older runs");
            }
            add(e, "Tab", "Focus worker list");
            add(e, "r", "Refresh data");
        }
    } else if (std::holds_alternative<CapabilityDetailScreen>(app.top())) {
        add(e, "\u2191/\u2193 or j/k", "Scroll");
        capability_entries(e, selected_capability_context(app), "Trigger");
        add(e, "r", "Refresh");
    } else {
        // Reached for the run log screen, the remaining kind that apply_key_action tells apart.
        add(e, "\u2191/\u2193 or j/k", "Scroll logs");
        add(e, "c", "Copy logs to clipboard");
    }
    add(e, "L", "Activity log");
    add(e, "Esc", "Go back");
    add(e, "q", "Quit");
    add(e, "?", "Show this help");
    return e;
}

}  // namespace lmr::tui

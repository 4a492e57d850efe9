// One capability in detail, by its kind: sync state, OAuth connection, run
// tally or webhook URL.
#include <numeric>

#include "output/time_text.hpp"
#include "tui/app/workers/capability_links.hpp"
#include "tui/ui/capability_cells.hpp"
#include "tui/ui/pieces.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {


namespace {

// Labels of the detail lines: 17 characters, dim.
Span label(std::string_view text) { return Span{std::string(text), dim()}; }

// `room`: the columns any one text of the detail may take (wrap_cut_columns).
std::vector<Line> sync_overview_lines(const records::SyncTaskStatus* status, const std::vector<const records::Run*>& runs,
                                      const std::string& base_url, std::uint64_t now_ms, std::size_t room) {
    // A null status is allowed and yields a single line; everything after this check dereferences
    // it freely.
    std::vector<Line> lines;
    if (!status) {
        lines.emplace_back("Syncable status not available", dim());
        return lines;
    }
    // Texts of unbounded length go through this cut. The caller wraps the result, so anything past
    // `room` could not reach a visible row anyway.
    const auto text = [&](std::string_view t) { return cell_text(t, room); };
    const auto database = [&](const std::string& id) { return Span{base_url + "/ds/" + text(id), {}}; };
    const Span not_created{"not created", dim()};
    // An AI connector has its own id line, and its database line shows up only once there is an
    // id. For the other types the database line is always there and reads "not created" until the
    // id exists.
    if (status->capability_type == CapabilityType::AiConnector) {
        lines.push_back(Line({label("AI connector:    "), status->ai_connector_id ? Span{text(*status->ai_connector_id), {}} : not_created}));
        if (status->collection_id) lines.push_back(Line({label("Database:        "), database(*status->collection_id)}));
    } else {
        lines.push_back(Line({label("Database:        "), status->collection_id ? database(*status->collection_id) : not_created}));
    }
    lines.push_back(Line({label("Schedule:        "), Span{records::format_schedule(status->schedule), {}}}));
    lines.emplace_back("");
    lines.emplace_back("Health", Style{}.bold().dim());
    if (status->checks.empty()) lines.push_back(Line({Span{"  ", {}}, Span{"\u2014", dim()}}));
    for (const auto& check : status->checks) {
        // The slug is padded to the 17 columns of the labels, so descriptions line up with the
        // values above. An error goes on its own line behind 2 + 17 spaces, directly under the
        // description.
        lines.emplace_back("  " + pad_right(text(check.slug), 17) + text(check.description));
        if (check.error) lines.push_back(Line({Span{"  " + std::string(17, ' '), {}}, Span{text(*check.error), dim()}}));
    }
    lines.emplace_back("");
    lines.emplace_back("Stats", Style{}.bold().dim());
    const auto& stats = status->stats;
    auto stat = [&](std::string_view name, Span value) { lines.push_back(Line({Span{"  ", {}}, label(name), std::move(value)})); };
    auto ago = [&](const std::optional<double>& at) {
        return at ? Span{output::format_time_ago(*at, now_ms), {}} : Span{"never", dim()};
    };
    stat("Last succeeded:  ", ago(stats.last_succeeded_at));
    stat("Last completed:  ", ago(stats.last_completed_at));
    // The order of the cases decides. A known next run wins even for a disabled task, and a
    // disabled task that is still executing reads "running now", not "paused".
    Span next = status->next_run_at ? Span{output::format_time_until(*status->next_run_at, now_ms), {}}
                : status->executing ? Span{"running now", bold()}
                : status->disabled  ? Span{"paused", dim()}
                                    : Span{"now", {}};
    stat("Next run:        ", next);
    stat("Cycle:           ",
         Span{std::to_string(stats.cycle_upserts_processed) + " upserts, " + std::to_string(stats.cycle_deletes_processed) + " deletes", {}});
    stat("Total:           ",
         Span{std::to_string(stats.total_upserts_processed) + " upserts, " + std::to_string(stats.total_deletes_processed) + " deletes", {}});
    const auto& durations = stats.recent_run_durations_ms;
    // The empty case has to come first, or the mean would divide by zero. Starting from 0.0 makes
    // the sum a double: 1000, 2000 and 4500 ms give 7500 / 3 = 2500 ms.
    stat("Avg run:         ",
         durations.empty() ? Span{"\u2014", {}}
                           : Span{output::format_duration_ms(std::accumulate(durations.begin(), durations.end(), 0.0) /
                                                             static_cast<double>(durations.size())),
                                  {}});
    // The last error message depends on the failure count: once the count is back at zero, a
    // message still held in the stats is not shown.
    if (stats.consecutive_failure_count > 0) {
        lines.emplace_back("  Failures:        " + std::to_string(stats.consecutive_failure_count) + " consecutive", fg(Color::Red));
        if (stats.last_failure_error_message) {
            lines.push_back(Line({Span{"  " + std::string(17, ' '), {}}, Span{text(*stats.last_failure_error_message), dim()}}));
        }
    }
    if (!runs.empty()) stat("Recent runs:     ", Span{std::to_string(runs.size()), {}});
    return lines;
}

// Finds the entry for `key` and turns its state into one line. The first entry that matches
// decides, and later ones with the same key are not looked at.
std::vector<Line> oauth_status_lines(const std::vector<OauthTokenEntry>& entries, const SharedText& key, std::size_t room) {
    for (const auto& entry : entries) {
        // Shared keys compare without reading their bytes.
        if (!(entry.capability_key == key)) continue;
        if (const auto* c = std::get_if<OauthTokenState::Connected>(&entry.state.v)) {
            Line line;
            line.push("\u2713 Connected", fg(Color::Green));
            line.push(c->expires_at ? "    expires " + timestamp_cell(*c->expires_at, room) : "    no expiry", dim());
            return {line};
        }
        if (std::holds_alternative<OauthTokenState::NotConnected>(entry.state.v)) {
            Line line;
            line.push("\u2717 Not connected", fg(Color::DarkGray)).push("    run `lmr workers oauth start`", dim());
            return {line};
        }
        // With the two other states ruled out, `std::get` expects Failed and throws on anything
        // else, so a new state needs its own branch above.
        return {Line("\u2717 " + cell_text(std::get<OauthTokenState::Failed>(entry.state.v).message, room), fg(Color::Red))};
    }
    // No entry carries this key, so a neutral placeholder is shown and no state is claimed.
    return {Line("\u00B7\u00B7\u00B7", dim())};
}

// Counts the runs by exit code and describes the first one as the last run, so the list must be
// ordered newest first. The empty check also guards the `front()` below.
std::vector<Line> run_tally_lines(const std::vector<const records::Run*>& runs, std::size_t room) {
    if (runs.empty()) return {Line("No recent executions", dim())};
    std::size_t passed = 0;
    std::size_t failed = 0;
    for (const auto* r : runs) {
        // A run without an exit code counts towards the total but to neither side: exit codes 0,
        // 0, 1 and none give "4 runs  (2 passed, 1 failed)".
        if (!r->exit_code) continue;
        (*r->exit_code == 0 ? passed : failed)++;
    }
    Line tally(std::to_string(runs.size()) + " runs  (" + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed)");
    const records::Run& last = *runs.front();
    Line last_line;
    last_line.push("Last run  ", fg(Color::Cyan));
    if (last.exit_code) {
        last_line.push(std::to_string(*last.exit_code), fg(*last.exit_code == 0 ? Color::Green : Color::Red));
    } else {
        last_line.push("running", fg(Color::Yellow));
    }
    last_line.push("  " + timestamp_cell(last.started_at, room), dim());
    return {tally, last_line};
}

std::vector<Line> webhook_lines(const records::Capability& cap, std::size_t room) {
    // Just the first URL is shown. The emptiness test must stay ahead of `front()`, which is
    // undefined on an empty vector.
    std::string url = cap.tag == "webhook" && !cap.webhook_urls.empty() ? cell_text(cap.webhook_urls.front(), room) : "unavailable";
    return {Line({label("URL:             "), Span{url, {}}})};
}

}  // namespace

// Draws the frame, then collects common lines and those of the capability's kind into one
// scrolling paragraph. The top screen must be a CapabilityDetailScreen, otherwise `std::get`
// throws; draw_dashboard checks this before calling.
void draw_capability_detail(Buffer& buf, Rect area, const TuiApp& app) {
    const auto& screen = std::get<CapabilityDetailScreen>(app.top());
    const std::string title = breadcrumb_title(app, area.width);
    const WorkerDetailState* state = nullptr;
    if (auto it = app.worker_details.find(screen.worker_id); it != app.worker_details.end()) state = &it->second;
    const auto position = state ? screen_capability_position(screen, *state) : std::nullopt;
    // An unknown worker and a capability that was not found both end here. Past this point `state`
    // is non-null, and a position is taken to mean that the capability list is loaded.
    if (!position) {
        titled_block(title).render(buf, area);
        Paragraph{{Line("Loading\u2026", dim())}}.render(buf, Block::inner(area));
        return;
    }
    const HeldCapability& held = (*loaded(state->capabilities))[*position];
    const records::Capability* cap = held.record.get();
    const records::SyncTaskStatus* status = capability_status(*state, *position);
    const bool syncable = cap->tag == "sync" || cap->tag == "ai_connector";
    HintPairs hints{{"\u2191\u2193", "scroll"}};
    // Both keys need a status to act on. Triggering is offered for syncs and AI connectors,
    // pausing for syncs alone, worded by what the key would do next.
    if (syncable && status) hints.emplace_back("t", "trigger");
    if (cap->tag == "sync" && status) hints.emplace_back("p", status->disabled ? "resume sync" : "pause sync");
    hints.insert(hints.end(), {{"r", "refresh"}, {"esc", "back"}, {"?", "help"}, {"q", "quit"}});
    titled_block(title, help_bar_line(hints)).render(buf, area);

    // The lines wrap and scroll: a text may take the rows down to the last
    // one shown.
    const Rect inner = Block::inner(area);
    // Rows scrolled off the top count too, since they use up text before the first visible one: a
    // scroll of 5 with 20 rows inside the border asks for 25 rows.
    const std::size_t room = wrap_cut_columns(inner.width, static_cast<std::size_t>(screen.scroll) + inner.height);
    std::vector<Line> lines;
    lines.push_back(Line({Span{"  Name     ", fg(Color::Cyan)}, Span{cell_text(cap->key, room), {}}}));
    Line type({Span{"  Type     ", fg(Color::Cyan)}});
    // The loop keeps the returned temporary Line alive while it runs, so its spans can be moved
    // out instead of copied.
    for (auto& s : capability_type_line(cap->tag, room).spans) type.spans.push_back(std::move(s));
    lines.push_back(std::move(type));
    if (status) {
        Line line({Span{"  Status   ", fg(Color::Cyan)}});
        for (auto& s : sync_status_line(*status, room).spans) line.spans.push_back(std::move(s));
        lines.push_back(std::move(line));
    }
    lines.push_back(separator_line(2, 40));
    auto runs = capability_runs(screen, *state);
    std::vector<Line> kind;
    // `status` may still be null here; sync_overview_lines handles that itself.
    if (syncable) {
        kind = sync_overview_lines(status, runs, screen.base_url, app.clock->epoch_ms(), room);
    } else if (cap->tag == "oauth") {
        kind = oauth_status_lines(state->oauth, held.key, room);
    } else if (cap->tag == "tool" || cap->tag == "action") {
        kind = run_tally_lines(runs, room);
    } else if (cap->tag == "webhook") {
        kind = webhook_lines(*cap, room);
    } else {
        kind = {Line("No details available.", dim())};
    }
    // The indent is added here so that the helpers need not know of it. A stat line, which brings
    // two spaces of its own, ends up with its value after 2 + 2 + 17 = 21 columns.
    for (auto& line : kind) {
        line.spans.insert(line.spans.begin(), Span{"  ", {}});
        lines.push_back(std::move(line));
    }
    // Must draw into the same `inner` and with the same scroll that `room` was worked out from, or
    // the texts could be cut too short.
    Paragraph{std::move(lines), true, screen.scroll}.render(buf, inner);
}

}  // namespace lmr::tui

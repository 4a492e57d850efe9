/*
 * Turns fetch results into the dashboard's worker state and answers which rows and runs pass a
 * filter. Results enter through apply_to_workers_data, which finds the row or detail state by
 * worker ID, moves the data in and queues follow-up requests in the effects. ensure_worker_details
 * makes the state those results land in, so it has to run for a worker before its section results
 * can be kept. Filter matches are held as positions in mutable members of the screen or the state,
 * and stand only while the list's storage, length and version and the filter text stay the same.
 * Code that replaces or extends a list must therefore move its version or stamp.
 */
#include "tui/app/workers/data.hpp"

#include <atomic>

#include "api/worker_calls.hpp"
#include "base/ascii.hpp"
#include "platform/unicode.hpp"
#include "tui/app/state.hpp"

namespace lmr::tui {

namespace {

// Gathers the lambdas' call operators into one overload set for std::visit. A lambda naming an
// alternative beats the generic one on an equal match, so the generic one gets only what no other
// lambda names.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Both sides must already be lower-cased, since the bytes are compared as they are. An empty
// filter is found at position 0 and so matches everything.
bool contains_lower(std::string_view candidate_lower, const std::string& filter_lower) {
    return candidate_lower.find(filter_lower) != std::string_view::npos;
}

// Null when the worker has no detail state; callers check for it or hand it on to merge_section,
// which accepts null.
WorkerDetailState* state_of(WorkerDetails& details, const SharedText& worker_id) {
    auto it = details.find(worker_id);
    return it == details.end() ? nullptr : &it->second;
}

// A section result: data replace what was there; a failure shows in place of
// data never loaded, else as a status while the data stay.
template <class T>
void merge_section(WorkerDetailState* state, LoadState<T> WorkerDetailState::*section, Outcome<T> outcome, std::string_view prefix,
                   ScreenEffects& effects) {
    // Without a state, data that arrived are dropped, while a failure below still reaches the
    // status line.
    if (outcome) {
        if (state) state->*section = Loaded<T>{std::move(*outcome)};
        return;
    }
    std::string text = sanitize_status_text(std::string(prefix) + outcome.error().message);
    // Failed replaces both a section never loaded and an earlier failure. Once data are there they
    // stay, and the text goes on to the status instead, as in "Refresh failed: Failed to load
    // secrets: " and then the message.
    if (state && !loaded(state->*section)) {
        state->*section = Failed{std::move(text)};
        return;
    }
    effects.status = std::pair{StatusKind::Error, sanitize_status_text("Refresh failed: " + text)};
}

// The row of a health result: the one at the result's position when it
// still holds that worker, else the first row with the worker's ID.
template <class Rows>
auto health_row(Rows& rows, const FetchResult::SyncHealth& r) -> decltype(&rows[0]) {
    // The list may have been replaced since the request was queued, so the position is only a
    // hint: the bound is checked first, then the ID. If a result names row 3 but its worker now
    // sits in row 5, the scan below finds row 5.
    if (r.row < rows.size() && r.worker_id == rows[r.row].worker_id) return &rows[r.row];
    for (auto& candidate : rows) {
        if (r.worker_id == candidate.worker_id) return &candidate;
    }
    return nullptr;
}

// A row keeps of the word what its cell can show, whichever way it came.
WorkerHealth health_of(std::optional<std::string> text) {
    // No text gives Absent, which differs from the Pending a new row starts with. This function
    // never gives Pending.
    if (!text) return WorkerHealth::absent();
    if (text->size() > kHealthWordKept) return WorkerHealth::known(kept_health_word(*text));
    return WorkerHealth::known(std::move(*text));
}

}  // namespace

// Compares after the same shortening that storing applies, so a long word that comes again equals
// what the row kept. The first result for a pending row counts as a change; one that matches no
// row does not.
bool health_result_changes_row(const std::vector<WorkerRow>& rows, const FetchResult::SyncHealth& result) {
    const WorkerRow* row = health_row(rows, result);
    return row && !(row->health == health_of(result.health));
}

// Falls back to ASCII lower-casing when the full conversion gives no result, so callers always get
// a text to search.
std::string lower_full(std::string_view text) {
    auto lowered = platform::unicode::to_lower_full(text);
    if (lowered) return std::move(*lowered);
    return ascii_lower(text);
}

std::vector<WorkerRow> rows_from_workers(std::vector<records::Worker> workers) {
    // Counts up across all calls, so no two lists share a stamp even when a new vector gets the
    // old one's address and length. The first stamp is 1; 0 is left for rows not made here and for
    // the empty list.
    static std::atomic<std::uint64_t> lists{0};
    const std::uint64_t stamp = ++lists;
    std::vector<WorkerRow> rows;
    rows.reserve(workers.size());
    for (auto& w : workers) {
        // The name has to be lowered and compared before the record is moved out of `w` below.
        std::optional<std::string> lower = lower_full(w.name);
        if (*lower == w.name) lower.reset();
        Shared<records::Worker> worker = share(std::move(w));
        // Made from the shared record, not from `w`, whose contents have moved on, and before
        // `worker` itself is moved into the row.
        SharedText id(worker, worker->worker_id);
        rows.push_back(WorkerRow{std::move(worker), std::move(id), WorkerHealth{}, std::move(lower), stamp});
    }
    return rows;
}

CapabilityList hold_capabilities(std::vector<records::Capability> capabilities) {
    CapabilityList out;
    out.reserve(capabilities.size());
    for (auto& c : capabilities) {
        Shared<records::Capability> record = share(std::move(c));
        // The key is taken from the shared record before that holder is moved into the list.
        SharedText key(record, record->key);
        out.push_back(HeldCapability{std::move(record), std::move(key)});
    }
    return out;
}

std::vector<std::size_t> filter_worker_rows(const std::vector<WorkerRow>& rows, const std::optional<std::string>& filter) {
    std::vector<std::size_t> indices;
    indices.reserve(rows.size());
    // The filter is lowered once for the whole scan. No filter and an empty one both give an empty
    // needle, which passes every row.
    std::string needle = filter ? lower_full(*filter) : std::string();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (needle.empty() || contains_lower(rows[i].lower_name(), needle)) indices.push_back(i);
    }
    return indices;
}

// Scans the names on each construction with a non-empty filter and keeps nothing for later. `rows`
// is held by address, so it must outlive this object.
MatchingRows::MatchingRows(const std::vector<WorkerRow>& rows, const std::optional<std::string>& filter) : rows_(&rows) {
    if (filter && !filter->empty()) positions_ = std::make_shared<const std::vector<std::size_t>>(filter_worker_rows(rows, filter));
}

MatchingRows matching_rows(const WorkersScreen& screen, const std::vector<WorkerRow>& rows) {
    if (!screen.filter || screen.filter->empty()) return MatchingRows(rows, nullptr);
    // Every row of a list carries the same stamp, so the first one speaks for all; an empty list
    // has no first row to ask.
    const std::uint64_t stamp = rows.empty() ? 0 : rows.front().list_stamp;
    FilterMatches& m = screen.matches;
    if (!m.holds(stamp_of(rows, stamp), std::string_view(*screen.filter))) {
        // The filter is copied because the screen's own string can change later, and the kept text
        // must still say what these positions were found for.
        m = FilterMatches{stamp_of(rows, stamp), SharedText::copy_of(*screen.filter),
                          std::make_shared<const std::vector<std::size_t>>(filter_worker_rows(rows, screen.filter))};
    }
    // The positions are shared with the result, so it stays usable when the screen's kept matches
    // are replaced later.
    return MatchingRows(rows, m.positions);
}

namespace {

// Lower-cases each run's name anew on every call, unless the needle is empty.
std::vector<std::size_t> run_positions(const RunList& runs, std::string_view filter) {
    std::vector<std::size_t> out;
    const std::string needle = lower_full(filter);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (needle.empty() || contains_lower(lower_full(runs[i]->name), needle)) out.push_back(i);
    }
    return out;
}

// The positions must come from this same list, as they are not checked against its length. The
// pointers lead to the shared records, so they survive the list growing but not the last holder
// letting a record go.
std::vector<const records::Run*> runs_at(const RunList& runs, const std::vector<std::size_t>& positions) {
    std::vector<const records::Run*> out;
    out.reserve(positions.size());
    for (std::size_t i : positions) out.push_back(runs[i].get());
    return out;
}

}  // namespace

std::vector<const records::Run*> filter_runs(const RunList* runs, std::string_view filter) {
    if (!runs) return {};
    return runs_at(*runs, run_positions(*runs, filter));
}

std::vector<const records::Run*> matching_runs(const WorkerDetailState& state) {
    const auto* runs = loaded(state.runs);
    if (!runs) return {};
    // A missing filter becomes a default SharedText, so both cases go through the same kept
    // matches.
    const SharedText filter = state.run_filter.value_or(SharedText());
    FilterMatches& m = state.run_matches;
    // The version is what tells apart a new run list that happens to have the old one's storage
    // address and length.
    if (!m.holds(stamp_of(*runs, state.runs_version), filter)) {
        m = FilterMatches{stamp_of(*runs, state.runs_version), filter,
                          std::make_shared<const std::vector<std::size_t>>(run_positions(*runs, filter))};
    }
    return runs_at(*runs, *m.positions);
}

namespace {

// The selected row's ID: frames look its detail up by its carried hash,
// reading no byte of any ID.
const SharedText* selected_id(const WorkersScreen& screen, const std::vector<WorkerRow>& rows) {
    MatchingRows matching = matching_rows(screen, rows);
    // The selection can lie past the end, for instance when a filter leaves 2 rows while row 5 is
    // selected; that counts as no selection.
    if (screen.selected >= matching.size()) return nullptr;
    // Points into `rows`, not into the local `matching`, so it stays valid after the return for as
    // long as the row does.
    return &matching[screen.selected].worker_id;
}

}  // namespace

std::optional<std::string_view> selected_worker_id(const WorkersScreen& screen, const std::vector<WorkerRow>& rows) {
    const SharedText* id = selected_id(screen, rows);
    return id ? std::optional<std::string_view>(id->view()) : std::nullopt;
}

const WorkerDetailState* selected_worker_details(const WorkersScreen& screen, const std::vector<WorkerRow>& rows,
                                                 const WorkerDetails& details) {
    const SharedText* id = selected_id(screen, rows);
    if (!id) return nullptr;
    auto it = details.find(*id);
    return it == details.end() ? nullptr : &it->second;
}

// The pointer survives later inserts into the map, which do not move its elements, but not the
// removal of this entry.
WorkerDetailState* selected_worker_details_mut(const WorkersScreen& screen, const std::vector<WorkerRow>& rows, WorkerDetails& details) {
    const SharedText* id = selected_id(screen, rows);
    if (!id) return nullptr;
    auto it = details.find(*id);
    return it == details.end() ? nullptr : &it->second;
}

std::vector<TuiRequest> oauth_token_requests(const SharedText& worker_id, const CapabilityList& capabilities) {
    std::vector<TuiRequest> requests;
    for (const auto& c : capabilities) {
        if (c->tag == "oauth") requests.push_back(TuiRequest{TuiRequest::OauthToken{worker_id, c.key}});
    }
    return requests;
}

ScreenEffects ensure_worker_details(const WorkersScreen& screen, const std::vector<WorkerRow>& rows, WorkerDetails& details) {
    ScreenEffects effects;
    MatchingRows matching = matching_rows(screen, rows);
    if (screen.selected >= matching.size()) return effects;
    const WorkerRow& row = matching[screen.selected];
    const SharedText& id = row.worker_id;
    // A worker that already has a state gets no new requests, so repeated calls are harmless and
    // loaded data are not reset.
    if (details.contains(id)) return effects;
    WorkerDetailState state;
    state.worker = row.worker;
    state.id = id;
    // The state starts with every section not loaded, and must be in the map by the time the
    // replies to the requests below are merged.
    details.emplace(id, std::move(state));
    effects.requests.push_back(TuiRequest{TuiRequest::Capabilities{id}});
    effects.requests.push_back(TuiRequest{TuiRequest::SyncStatus{id}});
    effects.requests.push_back(TuiRequest{TuiRequest::Runs{id, std::nullopt}});
    effects.requests.push_back(TuiRequest{TuiRequest::Secrets{id}});
    return effects;
}

// Gives nullopt for each result handled here, even when it was dropped. The handlers take their
// alternative by mutable reference and move out of it, so `result` is handed back whole only from
// the generic handler, which touches nothing.
std::optional<FetchResult> apply_to_workers_data(std::vector<WorkerRow>& rows, WorkerDetails& details, FetchResult result,
                                                 ScreenEffects& effects, std::string_view workspace_id) {
    return std::visit(
        Overloaded{
            [&](FetchResult::Workers& r) -> std::optional<FetchResult> {
                // A failed list load leaves the rows as they were and shows an overlay.
                if (!r.outcome) {
                    effects.overlay = Overlay{Overlay::Error{sanitize_status_text(r.outcome.error().message), r.outcome.error().hint}};
                    return std::nullopt;
                }
                // New rows start with pending health, so one health request is queued for each,
                // carrying its position as the hint health_row tries first. The detail states are
                // keyed by ID and stay.
                rows = rows_from_workers(std::move(*r.outcome));
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    effects.requests.push_back(TuiRequest{TuiRequest::SyncHealth{i, rows[i].worker_id}});
                }
                return std::nullopt;
            },
            [&](FetchResult::SyncHealth& r) -> std::optional<FetchResult> {
                if (WorkerRow* row = health_row(rows, r)) row->health = health_of(std::move(r.health));
                return std::nullopt;
            },
            [&](FetchResult::Capabilities& r) -> std::optional<FetchResult> {
                WorkerDetailState* state = state_of(details, r.worker_id);
                // The URLs are filled in while the records can still be changed; hold_capabilities
                // makes them const.
                if (r.outcome && state) {
                    api::resolve_webhook_urls(r.outcome->capabilities, r.outcome->webhook_base_url, workspace_id, r.worker_id);
                }
                Outcome<CapabilityList> caps = r.outcome ? Outcome<CapabilityList>(hold_capabilities(std::move(r.outcome->capabilities)))
                                                         : std::unexpected(std::move(r.outcome.error()));
                // Everything that reads the new list comes before merge_section, which moves it
                // away.
                if (caps) {
                    // The token loads name the keys of the capabilities
                    // stored below, shared with them.
                    for (auto& req : oauth_token_requests(r.worker_id, *caps)) effects.requests.push_back(std::move(req));
                    // Only a missing selection is set to the first capability; one already made is
                    // left alone.
                    if (state && !caps->empty() && !state->selected_capability()) state->selected_capability() = 0;
                }
                // Moves on failure too, although the list then stays; that costs one more matching
                // of statuses at most.
                if (state) ++state->capabilities_version;
                merge_section(state, &WorkerDetailState::capabilities, std::move(caps), "Failed to load capabilities: ", effects);
                return std::nullopt;
            },
            [&](FetchResult::SyncStatus& r) -> std::optional<FetchResult> {
                WorkerDetailState* state = state_of(details, r.worker_id);
                if (state) ++state->sync_status_version;
                merge_section(state, &WorkerDetailState::sync_status, std::move(r.outcome), "Failed to load sync status: ", effects);
                return std::nullopt;
            },
            [&](FetchResult::Runs& r) -> std::optional<FetchResult> {
                WorkerDetailState* state = state_of(details, r.worker_id);
                // Cleared before the outcome is looked at, so a failed load ends the loading mark
                // as well.
                if (state) state->loading_more_runs = false;
                if (!r.outcome) {
                    // The type is spelled out because std::unexpected alone does not let the
                    // compiler deduce the outcome's type.
                    merge_section<RunList>(state, &WorkerDetailState::runs, std::unexpected(std::move(r.outcome.error())),
                                           "Failed to load runs: ", effects);
                    return std::nullopt;
                }
                if (!state) return std::nullopt;
                if (!r.outcome->runs.empty() && !state->selected_run()) state->selected_run() = 0;
                auto* have = loaded(state->runs);
                ++state->runs_version;
                // Appending needs a loaded list: 50 runs and a reply of 20 become 70 in order.
                // Without one, the reply becomes the whole list even if it was marked to append.
                if (r.append && have) {
                    for (auto& run : r.outcome->runs) have->push_back(share(std::move(run)));
                } else {
                    state->runs = Loaded<RunList>{share_each(std::move(r.outcome->runs))};
                }
                // Reset first, so a reply without a cursor does not leave the previous page's
                // cursor behind.
                state->next_runs_cursor.reset();
                if (r.outcome->next_cursor) state->next_runs_cursor = SharedText(std::move(*r.outcome->next_cursor));
                return std::nullopt;
            },
            [&](FetchResult::Secrets& r) -> std::optional<FetchResult> {
                merge_section(state_of(details, r.worker_id), &WorkerDetailState::secrets, std::move(r.outcome), "Failed to load secrets: ",
                              effects);
                return std::nullopt;
            },
            [&](FetchResult::OauthToken& r) -> std::optional<FetchResult> {
                WorkerDetailState* state = state_of(details, r.worker_id);
                if (!state) return std::nullopt;
                // Keeps one entry per capability key: a later result overwrites the entry in
                // place, and a new key goes to the end.
                for (auto& entry : state->oauth) {
                    if (entry.capability_key == r.capability_key) {
                        // The key of the latest capabilities, so that an
                        // older list is not held for it.
                        entry.capability_key = std::move(r.capability_key);
                        entry.state = std::move(r.state);
                        return std::nullopt;
                    }
                }
                state->oauth.push_back(OauthTokenEntry{std::move(r.capability_key), std::move(r.state)});
                return std::nullopt;
            },
            [&](auto&) -> std::optional<FetchResult> { return std::move(result); },
        },
        result.v);
}

}  // namespace lmr::tui

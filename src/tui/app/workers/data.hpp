// What the dashboard knows about the workspace's workers: the list with a
// health cell per worker, and the detail of every worker selected so far.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "records/sync.hpp"
#include "records/workers.hpp"
#include "tui/clock.hpp"
#include "tui/requests.hpp"
#include "tui/shared_text.hpp"
#include "tui/toolkit/widgets.hpp"

namespace lmr::tui {

struct WorkerHealth {
    enum class Kind : std::uint8_t { Pending, Absent, Known };
    Kind kind = Kind::Pending;
    std::string text;  // for Known

    static WorkerHealth known(std::string t) { return WorkerHealth{Kind::Known, std::move(t)}; }
    static WorkerHealth absent() { return WorkerHealth{Kind::Absent, {}}; }
    bool operator==(const WorkerHealth&) const = default;
};

// A record of the service's, held once where its reply put it and shared
// by the rows, the detail states, the screens and the requests that name it.
template <class T>
using Shared = std::shared_ptr<const T>;

template <class T>
Shared<T> share(T record) {
    return std::make_shared<const T>(std::move(record));
}

// Each record of a reply's list, moved into a holder of its own.
template <class T>
std::vector<Shared<T>> share_each(std::vector<T> records) {
    std::vector<Shared<T>> out;
    out.reserve(records.size());
    for (auto& r : records) out.push_back(share(std::move(r)));
    return out;
}

struct WorkerRow {
    Shared<records::Worker> worker;
    // The worker's ID, shared with its record and hashed once when the list
    // arrives: the detail states, screens and requests copy it from here.
    SharedText worker_id;
    WorkerHealth health;
    // The name lower-cased once when the list arrives, for the filter; kept
    // only where it differs from the name, which is then held once.
    std::optional<std::string> name_lower;

    std::string_view lower_name() const { return name_lower ? std::string_view(*name_lower) : std::string_view(worker->name); }
    // Which list the row came in: a new one for each list that arrives, so
    // that filter results found for one list are never taken for another.
    std::uint64_t list_stamp = 0;
};

// Which list a kept result was found for: its storage, length and a version
// moved by whoever replaces or extends it.
struct ListStamp {
    const void* data = nullptr;
    std::size_t size = 0;
    std::uint64_t version = 0;
    bool operator==(const ListStamp&) const = default;
};

template <class T>
ListStamp stamp_of(const std::vector<T>& list, std::uint64_t version) {
    return ListStamp{list.data(), list.size(), version};
}

// The positions in a list that passed a filter, kept until the filter or the
// list changes: frames and keys then read the positions, not every name (a
// name of 60 MiB is searched once per filter change, not once per frame).
struct FilterMatches {
    ListStamp list;
    SharedText filter;
    std::shared_ptr<const std::vector<std::size_t>> positions;

    // A filter shared with the text it was found for compares without its
    // bytes being read again (a run filter may be a long capability key).
    bool holds(const ListStamp& l, const SharedText& f) const { return positions && list == l && filter == f; }
    bool holds(const ListStamp& l, std::string_view f) const { return positions && list == l && filter.view() == f; }
};

struct NotLoaded {};
template <class T>
struct Loaded {
    T value;
};
struct Failed {
    std::string text;
};
template <class T>
using LoadState = std::variant<NotLoaded, Loaded<T>, Failed>;

template <class T>
const T* loaded(const LoadState<T>& state) {
    const auto* l = std::get_if<Loaded<T>>(&state);
    return l ? &l->value : nullptr;
}
template <class T>
T* loaded(LoadState<T>& state) {
    auto* l = std::get_if<Loaded<T>>(&state);
    return l ? &l->value : nullptr;
}

struct OauthTokenEntry {
    SharedText capability_key;
    OauthTokenState state;
};

enum class DetailTab : std::uint8_t { Overview, Runs, Env };

// A capability as its list holds it, beside its key shared with it and
// hashed once when the list arrives: the screens and requests that name the
// capability copy the key from here.
struct HeldCapability {
    Shared<records::Capability> record;
    SharedText key;

    const records::Capability* operator->() const { return record.get(); }
    const records::Capability& operator*() const { return *record; }
};

using CapabilityList = std::vector<HeldCapability>;
using RunList = std::vector<Shared<records::Run>>;

struct WorkerDetailState {
    // The row's record and ID when the state was made, shared with it.
    Shared<records::Worker> worker;
    SharedText id;
    LoadState<CapabilityList> capabilities;
    LoadState<std::vector<records::SyncTaskStatus>> sync_status;
    LoadState<RunList> runs;
    LoadState<std::vector<records::Secret>> secrets;
    std::vector<OauthTokenEntry> oauth;
    // The tables' first rows shown; their selections are the selected
    // capability and run.
    TableState capability_table;
    TableState run_table;
    std::optional<SharedText> next_runs_cursor;
    bool loading_more_runs = false;
    // Typed, or a capability's key shared with its capability.
    std::optional<SharedText> run_filter;
    bool run_filter_editing = false;
    // Moves on whenever `runs` changes, for `run_matches`.
    std::uint64_t runs_version = 0;
    mutable FilterMatches run_matches;
    // Move on whenever `capabilities` or `sync_status` change, for
    // `capability_statuses`.
    std::uint64_t capabilities_version = 0;
    std::uint64_t sync_status_version = 0;
    // The position in `sync_status` of each capability's status, found once
    // per list of either kind rather than by comparing keys each frame.
    struct CapabilityStatuses {
        ListStamp capabilities;
        ListStamp statuses;
        std::vector<std::optional<std::size_t>> status_at;
    };
    mutable std::optional<CapabilityStatuses> capability_statuses;
    std::optional<Instant> refreshed_at;
    DetailTab tab = DetailTab::Overview;
    std::uint16_t env_scroll = 0;

    const SharedText& worker_id() const { return id; }
    std::optional<std::size_t>& selected_capability() { return capability_table.selected; }
    std::optional<std::size_t>& selected_run() { return run_table.selected; }
    const std::optional<std::size_t>& selected_capability() const { return capability_table.selected; }
    const std::optional<std::size_t>& selected_run() const { return run_table.selected; }
};

// Keyed by the ID of the state's own record: the key costs no copy, and a
// lookup by a row's ID reads no byte of it nor of the other keys (their
// hashes differ), however long they are.
using WorkerDetails = std::unordered_map<SharedText, WorkerDetailState, SharedTextHash, SharedTextEqual>;

// The bottom screen of the stack.
struct WorkersScreen {
    std::optional<std::string> error;
    std::optional<std::string> filter;
    bool filter_editing = false;
    std::size_t selected = 0;
    bool detail_focused = false;
    bool loading = true;
    mutable FilterMatches matches;
};

// Full lower-casing that does not depend on the locale.
std::string lower_full(std::string_view text);

// Each worker as a row whose health is still to come.
std::vector<WorkerRow> rows_from_workers(std::vector<records::Worker> workers);
// Each capability of a reply's list, held with its key.
CapabilityList hold_capabilities(std::vector<records::Capability> capabilities);

// Positions of the rows whose name contains the filter, ignoring case. This
// reads every name: frames and keys go through matching_rows instead.
std::vector<std::size_t> filter_worker_rows(const std::vector<WorkerRow>& rows, const std::optional<std::string>& filter);
// The rows that pass a filter, in list order, read in place. Without a
// filter (or with an empty one) every row passes and nothing is scanned, so
// finding the selected row or the rows on screen costs the same however
// many workers there are.
class MatchingRows {
public:
    MatchingRows(const std::vector<WorkerRow>& rows, const std::optional<std::string>& filter);
    MatchingRows(const std::vector<WorkerRow>& rows, std::shared_ptr<const std::vector<std::size_t>> positions)
        : rows_(&rows), positions_(std::move(positions)) {}
    std::size_t size() const { return positions_ ? positions_->size() : rows_->size(); }
    const WorkerRow& operator[](std::size_t i) const { return (*rows_)[positions_ ? (*positions_)[i] : i]; }

private:
    const std::vector<WorkerRow>* rows_;
    std::shared_ptr<const std::vector<std::size_t>> positions_;
};

// The rows that pass the screen's filter, found once per filter text and
// list and kept in the screen.
MatchingRows matching_rows(const WorkersScreen& screen, const std::vector<WorkerRow>& rows);

// The runs whose name contains the filter, ignoring case; none when the runs
// are not loaded.
std::vector<const records::Run*> filter_runs(const RunList* runs, std::string_view filter);
// The same for a worker's runs and run filter, found once per filter text
// and runs and kept in the state.
std::vector<const records::Run*> matching_runs(const WorkerDetailState& state);

// The ID read in place, in the row's record.
std::optional<std::string_view> selected_worker_id(const WorkersScreen& screen, const std::vector<WorkerRow>& rows);
const WorkerDetailState* selected_worker_details(const WorkersScreen& screen, const std::vector<WorkerRow>& rows,
                                                 const WorkerDetails& details);
WorkerDetailState* selected_worker_details_mut(const WorkersScreen& screen, const std::vector<WorkerRow>& rows, WorkerDetails& details);

// The OAuth token loads of the OAuth capabilities, in list order.
std::vector<TuiRequest> oauth_token_requests(const SharedText& worker_id, const CapabilityList& capabilities);

// Whether a health result would change what its row shows. Most results of
// a health round repeat what the row already says, and need no new frame.
bool health_result_changes_row(const std::vector<WorkerRow>& rows, const FetchResult::SyncHealth& result);

struct ScreenEffects;

// Creates the selected worker's detail state and queues its first four
// loads, unless it has one already.
ScreenEffects ensure_worker_details(const WorkersScreen& screen, const std::vector<WorkerRow>& rows, WorkerDetails& details);

// Merges a worker-data result; gives back the results that are not worker
// data (run logs and the two actions) untouched.
std::optional<FetchResult> apply_to_workers_data(std::vector<WorkerRow>& rows, WorkerDetails& details, FetchResult result,
                                                 ScreenEffects& effects, std::string_view workspace_id);

}  // namespace lmr::tui

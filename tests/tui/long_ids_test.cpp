// An ID from the service is a text like any other: however long, the
// dashboard holds it where its reply put it. Selecting its worker, opening
// its screens, asking for its data again and again and logging each ask
// costs what is shown, not another copy of the ID each time.
#include <malloc.h>

#include <unordered_set>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "tui/activity_text.hpp"
#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Bytes the process's allocator has handed out and not had back, mapped
// blocks included: what is held, whatever the allocator keeps besides.
std::size_t live_bytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

records::Run run_with(std::string id, std::string name) {
    records::Run r = run(std::move(id), std::move(name), 0);
    r.worker_id = "not echoed here";
    return r;
}

// What the loop does with a request that the service answers at once: its
// key and its activity entry, then the result applied. The replies are
// small; they name no worker.
class LongIdTest : public AppTest {
protected:
    std::string long_run_id;

    FetchResult answer(const TuiRequest& request) {
        return std::visit(
            [&](const auto& r) -> FetchResult {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, TuiRequest::SyncHealth>) {
                    return FetchResult{FetchResult::SyncHealth{r.worker_id, r.row, std::string("healthy")}};
                } else if constexpr (std::is_same_v<R, TuiRequest::Capabilities>) {
                    records::ListCapabilitiesResponse reply;
                    reply.capabilities = {capability("k", "sync"), capability("auth", "oauth")};
                    return FetchResult{FetchResult::Capabilities{r.worker_id, std::move(reply)}};
                } else if constexpr (std::is_same_v<R, TuiRequest::SyncStatus>) {
                    return FetchResult{FetchResult::SyncStatus{r.worker_id, std::vector{task("k", CapabilityType::Sync, "healthy")}}};
                } else if constexpr (std::is_same_v<R, TuiRequest::Runs>) {
                    records::ListRunsResponse reply;
                    reply.runs.push_back(run_with(long_run_id.empty() ? "r1" : long_run_id, "k nightly"));
                    return FetchResult{FetchResult::Runs{r.worker_id, std::move(reply), r.cursor.has_value()}};
                } else if constexpr (std::is_same_v<R, TuiRequest::Secrets>) {
                    return FetchResult{FetchResult::Secrets{r.worker_id, std::vector<records::Secret>{}}};
                } else if constexpr (std::is_same_v<R, TuiRequest::OauthToken>) {
                    return FetchResult{FetchResult::OauthToken{r.worker_id, r.capability_key, OauthTokenState{OauthTokenState::NotConnected{}}}};
                } else if constexpr (std::is_same_v<R, TuiRequest::RunLogs>) {
                    return FetchResult{FetchResult::RunLogs{r.run_id, ReloadedLog{LogText(std::string("a line\n")), r.base, 0}}};
                } else if constexpr (std::is_same_v<R, TuiRequest::TriggerSync>) {
                    return FetchResult{FetchResult::SyncTriggered{r.worker_id, std::optional<records::SyncTaskStatus>{}}};
                } else if constexpr (std::is_same_v<R, TuiRequest::SetCapabilityPaused>) {
                    return FetchResult{
                        FetchResult::CapabilityToggled{r.worker_id, r.capability_type, r.paused, std::optional<records::SyncTaskStatus>{}}};
                } else {
                    return FetchResult{FetchResult::Workers{std::vector<records::Worker>{}}};
                }
            },
            request.v);
    }

    // Every queued request answered, one pass at a time, until none is left.
    void answer_all() {
        while (!app.requests.empty()) {
            auto queue = std::move(app.requests);
            app.requests.clear();
            for (const auto& request : queue) {
                const TuiRequestKey key = tui_request_key(request);
                FetchResult result = answer(request);
                if (auto description = describe_tui_request(request)) {
                    push_activity_entry(app, tui_request_label(request), *description, request_outcome_error_text(result),
                                        request_outcome_status(result), {});
                }
                apply_fetch_result(app, std::move(result));
            }
        }
    }

    // `seconds` of the dashboard at rest: a tick every 100 ms, each request
    // answered as it comes.
    void rest(int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            clock.advance(std::chrono::milliseconds(100));
            handle_tui_tick(app);
            answer_all();
        }
    }
};

TEST_F(LongIdTest, AWorkersLongIdIsHeldOnceWhateverTheDashboardDoes) {
    const std::string id(8 * kMiB, 'i');
    load_workers({worker("w0", "alpha"), worker(id, "beta"), worker("w2", "gamma")});
    answer_all();
    // The list's record holds the ID; nothing else may hold another copy.
    const std::size_t listed = live_bytes();

    press("j");
    answer_all();
    press(KeyCode::Enter);
    answer_all();
    const auto& row = app.workers[1];
    const WorkerDetailState& d = details(id);
    EXPECT_EQ(d.worker, row.worker) << "the detail shares the row's record";
    EXPECT_TRUE(app.worker_details.find(id)->first.refers_to(row.worker->worker_id)) << "the detail's key is the record's ID";
    EXPECT_LT(live_bytes(), listed + kMiB) << "selected and loaded";

    // The open detail refreshes every 2 s and the list's health every 5 s,
    // each load logged.
    rest(20);
    const std::size_t settled = live_bytes();
    EXPECT_LT(settled, listed + kMiB);
    rest(100);
    EXPECT_LT(live_bytes(), settled + kMiB) << "nothing grows at rest";
    ASSERT_EQ(app.activity.size(), kActivityLimit);
    // Compared, not printed: a failure must not print megabytes.
    EXPECT_TRUE(app.activity.front().description == char_prefix("Load runs (" + id + ")", kActivityDescriptionKept));

    // Its runs, a run's logs (refreshed every 2 s), back; its capability's
    // screen, a trigger confirmed; help; the worker filter.
    press(KeyCode::Right);
    press(KeyCode::Enter);
    ASSERT_TRUE(std::holds_alternative<RunLogsScreen>(app.top()));
    EXPECT_TRUE(std::get<RunLogsScreen>(app.top()).worker_id.refers_to(row.worker->worker_id));
    rest(10);
    press(KeyCode::Esc);
    press(KeyCode::Left);
    press(KeyCode::Enter);
    ASSERT_TRUE(std::holds_alternative<CapabilityDetailScreen>(app.top()));
    rest(10);
    press("t");
    ASSERT_TRUE(app.overlay);
    EXPECT_TRUE(std::get<Overlay::Confirm>(app.overlay->v).worker_id.refers_to(row.worker->worker_id));
    press("y");
    answer_all();
    press("?");
    press("q");
    press(KeyCode::Esc);
    press(KeyCode::Esc);
    press(KeyCode::Left);
    press("/");
    press("b");
    press(KeyCode::Enter);
    answer_all();
    EXPECT_FALSE(app.quit);
    EXPECT_LT(live_bytes(), settled + kMiB) << "after the walk";
}

TEST_F(LongIdTest, ARunsLongIdIsHeldOnceWhileItsLogsRefresh) {
    long_run_id = std::string(8 * kMiB, 'r');
    // The list as it comes: the selected worker's first loads queued too.
    app.requests.clear();
    apply_fetch_result(app, FetchResult{FetchResult::Workers{std::vector{worker("w0", "alpha")}}});
    answer_all();
    press(KeyCode::Enter);
    answer_all();
    press(KeyCode::Right);
    press(KeyCode::Enter);
    answer_all();
    const auto* logs = std::get_if<RunLogsScreen>(&app.top());
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->run, loaded(details("w0").runs)->front()) << "the screen shares the run the list holds";
    EXPECT_EQ(logs->logs, "a line\n");
    const std::size_t opened = live_bytes();

    rest(20);
    const std::size_t settled = live_bytes();
    EXPECT_LT(settled, opened + kMiB);
    rest(100);
    EXPECT_LT(live_bytes(), settled + kMiB) << "nothing grows at rest";
    ASSERT_FALSE(app.activity.empty());
    EXPECT_TRUE(app.activity.front().description == char_prefix("Load run logs (" + long_run_id + ")", kActivityDescriptionKept));
}

TEST_F(LongIdTest, ACapabilitysLongKeyIsHeldOnceByItsScreensAndRequests) {
    const std::string key(8 * kMiB, 'k');
    load_workers({worker("w0", "alpha")});
    ensure_worker_details(screen(), app.workers, app.worker_details);
    app.requests.clear();
    auto& d = details("w0");
    records::ListCapabilitiesResponse reply;
    reply.capabilities = {capability(key, "sync"), capability(key + "o", "oauth")};
    apply_fetch_result(app, FetchResult{FetchResult::Capabilities{"w0", std::move(reply)}});
    const auto& caps = *loaded(d.capabilities);
    ASSERT_EQ(app.requests.size(), 1u);
    EXPECT_TRUE(std::get<TuiRequest::OauthToken>(app.requests[0].v).capability_key.refers_to(caps[1]->key));
    answer_all();
    ASSERT_EQ(d.oauth.size(), 1u);
    EXPECT_TRUE(d.oauth[0].capability_key.refers_to(caps[1]->key));
    d.sync_status = Loaded<std::vector<records::SyncTaskStatus>>{std::vector{task(key, CapabilityType::Sync, "healthy")}};
    const std::size_t loaded_at = live_bytes();

    screen().detail_focused = true;
    press("v");
    ASSERT_TRUE(d.run_filter);
    EXPECT_TRUE(d.run_filter->refers_to(caps[0]->key)) << "the run filter is the capability's key";
    d.run_filter.reset();
    d.tab = DetailTab::Overview;
    press(KeyCode::Enter);
    const auto& opened = std::get<CapabilityDetailScreen>(app.top());
    EXPECT_TRUE(opened.capability_key.refers_to(caps[0]->key));
    press("p");
    const auto& confirm = std::get<Overlay::Confirm>(app.overlay->v);
    EXPECT_TRUE(std::get<ConfirmAction::SetPaused>(confirm.action.v).capability_key.refers_to(caps[0]->key));
    press("y");
    ASSERT_EQ(app.requests.size(), 1u);
    const auto& pause = std::get<TuiRequest::SetCapabilityPaused>(app.requests[0].v);
    EXPECT_TRUE(pause.capability_key.refers_to(caps[0]->key));
    EXPECT_TRUE(describe_tui_request(app.requests[0]) == char_prefix("Pause sync \"" + key, kActivityDescriptionKept));
    answer_all();
    EXPECT_LT(live_bytes(), loaded_at + kMiB);
}

TEST_F(LongIdTest, LoadsOfAListReloadedMeanwhileFindTheirWorkerByItsIdInEitherOrder) {
    // The loads of the selected worker are under way when `r` reloads the
    // list: their results come before the new list, or after it (when the
    // new list's record of the same worker, a copy of its own, has a new
    // detail state). Either way they land by the ID's bytes, and once they
    // end the old record is let go.
    const std::string id(3 * kMiB, 'i');
    for (const bool after_the_new_list : {false, true}) {
        SCOPED_TRACE(after_the_new_list ? "results after the new list" : "results before the new list");
        app = make_app();
        app.requests.clear();
        apply_fetch_result(app, FetchResult{FetchResult::Workers{std::vector{worker(id, "beta")}}});
        std::vector<TuiRequest> old_loads;
        for (auto& r : app.requests) {
            if (!std::holds_alternative<TuiRequest::SyncHealth>(r.v)) old_loads.push_back(std::move(r));
        }
        app.requests.clear();
        ASSERT_EQ(old_loads.size(), 4u);
        press("r");
        app.requests.clear();
        const std::size_t before = live_bytes();
        // What the old results queue (the OAuth load of a capability) runs
        // and ends too.
        auto answer_old = [&] {
            for (const auto& request : old_loads) apply_fetch_result(app, answer(request));
            old_loads.clear();
            answer_all();
        };
        if (!after_the_new_list) answer_old();
        apply_fetch_result(app, FetchResult{FetchResult::Workers{std::vector{worker(id, "beta")}}});
        app.requests.clear();
        ASSERT_EQ(app.worker_details.size(), 1u);
        const WorkerDetailState& d = details(id);
        EXPECT_EQ(d.worker, app.workers[0].worker) << "the new state shares the new list's record";
        if (after_the_new_list) answer_old();
        EXPECT_EQ(loaded(d.capabilities) != nullptr, after_the_new_list);
        EXPECT_EQ(loaded(d.runs) != nullptr, after_the_new_list);
        // The old record and its requests are gone; the new record is held.
        EXPECT_LT(live_bytes(), before + kMiB);
    }
}

// IDs of a few MiB alike in their first and last 4 KiB and their length:
// the first differs from the second just before its last 4 KiB, the third
// in its middle.
std::vector<std::string> ids_alike_at_both_ends() {
    const std::string base(3 * kMiB, 'i');
    std::string near_end = base;
    near_end[near_end.size() - 4096 - 1] = 'j';
    std::string middle = base;
    middle[middle.size() / 2] = 'j';
    return {base, near_end, middle};
}

TEST(SharedTexts, LongIdsAlikeAtBothEndsStayApartInTheDetailsAndTheLoadsUnderWay) {
    const auto ids = ids_alike_at_both_ends();
    std::vector<records::Worker> workers;
    for (const auto& id : ids) workers.push_back(worker(id, "w"));
    const auto rows = rows_from_workers(std::move(workers));
    // Each hash is of the whole ID: a lookup of one never meets another in
    // its comparisons, and so reads no byte of the others.
    EXPECT_NE(rows[0].worker_id.hash(), rows[1].worker_id.hash());
    EXPECT_NE(rows[0].worker_id.hash(), rows[2].worker_id.hash());
    EXPECT_NE(rows[1].worker_id.hash(), rows[2].worker_id.hash());

    WorkerDetails details;
    std::unordered_set<TuiRequestKey, TuiRequestKeyHash> in_flight;
    for (const auto& row : rows) {
        WorkerDetailState state;
        state.worker = row.worker;
        state.id = row.worker_id;
        details.emplace(row.worker_id, std::move(state));
        EXPECT_TRUE(in_flight.insert(tui_request_key(TuiRequest{TuiRequest::SyncHealth{0, row.worker_id}})).second);
        EXPECT_TRUE(in_flight.insert(tui_request_key(TuiRequest{TuiRequest::OauthToken{"w", row.worker_id}})).second);
    }
    ASSERT_EQ(details.size(), 3u);
    ASSERT_EQ(in_flight.size(), 6u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(details.find(rows[i].worker_id)->second.worker, rows[i].worker);
        EXPECT_EQ(details.find(ids[i])->second.worker, rows[i].worker) << "a plain text is looked up by its bytes";
        // A load asked for again, by the row's ID or by a copy of its bytes
        // held elsewhere, is the one under way.
        EXPECT_FALSE(in_flight.insert(tui_request_key(TuiRequest{TuiRequest::SyncHealth{5, rows[i].worker_id}})).second);
        EXPECT_FALSE(in_flight.insert(tui_request_key(TuiRequest{TuiRequest::SyncHealth{0, SharedText::copy_of(ids[i])}})).second);
    }
    std::string unlisted = ids[0];
    unlisted[100] = 'j';
    EXPECT_EQ(details.find(SharedText(std::move(unlisted))), details.end());
    EXPECT_EQ(details.find(std::string(ids[0].size() - 1, 'i')), details.end());
}

// A record whose text a test may change after texts of it were made.
struct Changeable {
    std::string text;
};

TEST(SharedTexts, AHashIsTakenOnceAsTheTextIsMadeAndCarriedByEveryCopy) {
    auto record = std::make_shared<Changeable>(Changeable{std::string(3 * kMiB, 'i')});
    const std::shared_ptr<const Changeable> held = record;
    const SharedText made(held, held->text);
    const SharedText again(held, held->text);
    EXPECT_EQ(made.hash(), text_hash(held->text));
    EXPECT_TRUE(made.refers_to(held->text) && again.refers_to(held->text)) << "texts of one record share its storage";
    EXPECT_TRUE(made == again);

    // The record's bytes change behind the texts: copies and the requests,
    // keys and results made of them keep the hash taken when the text was
    // made, so none of them read the bytes again.
    record->text[record->text.size() / 2] = 'j';
    const SharedText copy = made;
    EXPECT_EQ(copy.hash(), made.hash());
    EXPECT_NE(copy.hash(), text_hash(copy.view()));
    const TuiRequest request{TuiRequest::Capabilities{copy}};
    const auto& asked = std::get<TuiRequest::Capabilities>(request.v).worker_id;
    EXPECT_EQ(asked.hash(), made.hash());
    EXPECT_EQ(TuiRequestKeyHash{}(tui_request_key(request)), TuiRequestKeyHash{}(tui_request_key(TuiRequest{TuiRequest::Capabilities{made}})));

    // Equal bytes under different hashes are told apart by the hashes alone:
    // equality reads no byte of a text whose hash differs.
    const SharedText same_bytes = SharedText::copy_of(made.view());
    EXPECT_TRUE(same_bytes.view() == made.view());
    EXPECT_FALSE(made == same_bytes);
    EXPECT_FALSE(SharedTextEqual{}(made, same_bytes));
}

TEST(ActivityText, ADescriptionIsMadeAsItsRowShowsIt) {
    // Pieces are read only as far as the row shows them, counted in
    // characters as the row counts them: multi-byte ones whole.
    const std::string wide = "\u65E5\u672C";
    const std::string mark = "e\u0301";
    struct Case {
        SharedText id;
        std::string whole;
    };
    const std::vector<Case> cases{
        {"w1", "Load sync status (w1)"},
        {SharedText(std::string(15, 'x')), "Load sync status (" + std::string(15, 'x') + ")"},  // 34 characters: all of it
        {SharedText(std::string(16, 'x')), "Load sync status (" + std::string(16, 'x') + ")"},  // 35: the ")" is cut
        {SharedText(std::string(3 * kMiB, 'x')), "Load sync status (" + std::string(3 * kMiB, 'x') + ")"},
        {SharedText(wide + wide + wide + wide + wide + wide + wide + wide + wide), "Load sync status (" + wide + wide + wide + wide + wide + wide + wide + wide + wide + ")"},
        {SharedText(mark + mark + mark + mark + mark + mark + mark + mark + mark), "Load sync status (" + mark + mark + mark + mark + mark + mark + mark + mark + mark + ")"},
    };
    for (const auto& c : cases) {
        const auto made = describe_tui_request(TuiRequest{TuiRequest::SyncStatus{c.id}});
        ASSERT_TRUE(made);
        EXPECT_TRUE(*made == char_prefix(c.whole, kActivityDescriptionKept)) << *made;
    }
}

TEST_F(AppTest, AnActivityEntryKeepsWhatItsRowShows) {
    const std::string long_error = "Failed to get run logs: " + std::string(4 * kMiB, 'e');
    push_activity_entry(app, "GET", std::string(4 * kMiB, 'd'), long_error, 500, {});
    push_activity_entry(app, "GET", "Load workers", "short", 0, {});
    ASSERT_EQ(app.activity.size(), 2u);
    EXPECT_EQ(app.activity[1].description, std::string(kActivityDescriptionKept, 'd'));
    EXPECT_TRUE(app.activity[1].error == char_prefix(long_error, kActivityErrorKept));
    EXPECT_EQ(app.activity[0].description, "Load workers");
    EXPECT_EQ(app.activity[0].error, "short");
}

TEST(ActivityText, AnErrorKeepsWhatItsLineShowsInALogOfAnyWidth) {
    // A narrow log shows the columns that fit, marks joined; a wide one the
    // first characters: what is kept holds both.
    std::string marked = "a";
    for (int i = 0; i < 200; ++i) marked += "\u0301";
    marked += "bcdefgh";
    struct Case {
        std::string error;
        std::string kept;
    };
    const std::vector<Case> cases{
        {"short", "short"},
        {std::string(200, 'x'), std::string(kActivityErrorKept, 'x')},
        {marked, std::string(fit_prefix(marked, kActivityNarrowErrorColumns))},
    };
    for (const auto& c : cases) EXPECT_EQ(kept_activity_error(c.error), c.kept) << c.error.size();
}

}  // namespace
}  // namespace lmr::tui
